// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/IntegerParameter.h"

#include "parameters/FixedText.h"

#include <cmath>

namespace marovel
{
// Maps whole numbers linearly, rounding on the way from normalized to stored. The limits become
// doubles before the subtraction, so a span wider than int can't overflow.
IntegerParameter::IntegerParameter (const std::string& name, int minimum, int maximum, int defaultValue)
    : Parameter (name, minimum, maximum, defaultValue), range (static_cast<double> (maximum) - static_cast<double> (minimum))
{
    setPrecision (0);
}

std::string IntegerParameter::displayText() const
{
    return IntegerParameter::displayTextOf (value());
}

std::string IntegerParameter::displayTextOf (double storedValue) const
{
    auto text = formatFixed (storedValue, precision());

    if (! unit().empty())
        text += " " + unit();

    return text;
}

double IntegerParameter::normalizedValue() const
{
    return (value() - minimum()) / range;
}

double IntegerParameter::storedValueOf (double normalized) const
{
    // Halves round away from zero: from 0 to 5, 0.5 gives 2.5 and so 3.
    return std::round (minimum() + normalized * range);
}

void IntegerParameter::setNormalizedValue (double normalized)
{
    // A move that rounds to the current value ends in setValue's equality test, without
    // onValueChanged.
    setValue (IntegerParameter::storedValueOf (normalized));
}
}
