// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/FrequencyParameter.h"

#include "parameters/FixedText.h"

#include <cmath>

namespace marovel
{
// Spaces values evenly by ratio: the logarithms of the limits are taken once here, and both
// conversions work between them. Setting a normalized value goes through storedValueOf.
FrequencyParameter::FrequencyParameter (const std::string& name, double minimum, double maximum, double defaultValue)
    : Parameter (name, minimum, maximum, defaultValue), logMinimum (std::log (minimum)), logRange (std::log (maximum) - std::log (minimum))
{
}

std::string FrequencyParameter::displayText() const
{
    return FrequencyParameter::displayTextOf (value());
}

std::string FrequencyParameter::displayTextOf (double storedValue) const
{
    // The unit comes from the size of the value; unit() isn't consulted.
    return formatFrequency (storedValue, precision());
}

double FrequencyParameter::normalizedValue() const
{
    return (std::log (value()) - logMinimum) / logRange;
}

double FrequencyParameter::storedValueOf (double normalized) const
{
    // From 20 to 20000, 0.5 gives about 632, the geometric mean, not 10010.
    return std::exp (normalized * logRange + logMinimum);
}

void FrequencyParameter::setNormalizedValue (double normalized)
{
    setValue (FrequencyParameter::storedValueOf (normalized));
}
}
