// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/VoidParameter.h"

namespace marovel
{
// Both setters are empty, so they never call onValueChanged() themselves; reads give an empty text
// and 0 whatever was set.
VoidParameter::VoidParameter (const std::string& name)
    : Parameter (name, 0.0, 1.0, 0.0)
{
}

std::string VoidParameter::displayText() const { return {}; }
double VoidParameter::normalizedValue() const { return 0.0; }
void VoidParameter::setValue (double) {}
void VoidParameter::setNormalizedValue (double) {}
}
