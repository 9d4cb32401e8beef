// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/DataParameter.h"

namespace marovel
{
// Fixes the numeric side of a data parameter: its normalized value reads 0 and numeric writes are
// dropped.
DataParameter::DataParameter (const std::string& name)
    : Parameter (name, 0.0, 1.0, 0.0)
{
}

double DataParameter::normalizedValue() const { return 0.0; }
void DataParameter::setValue (double) {}
void DataParameter::setNormalizedValue (double) {}
}
