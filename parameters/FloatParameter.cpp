// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/FloatParameter.h"

#include "parameters/FixedText.h"

namespace marovel
{
// Converts between stored and normalized values using the range computed once here, and appends
// the unit to the text when there is one.
FloatParameter::FloatParameter (const std::string& name, double minimum, double maximum, double defaultValue)
    : Parameter (name, minimum, maximum, defaultValue), range (maximum - minimum)
{
}

std::string FloatParameter::displayText() const
{
    // The qualified call skips virtual dispatch: a subclass that overrides only displayTextOf
    // leaves this text unchanged.
    return FloatParameter::displayTextOf (value());
}

std::string FloatParameter::displayTextOf (double storedValue) const
{
    auto text = formatFixed (storedValue, precision());
    const auto& shownUnit = unit();

    if (! shownUnit.empty())
        text += " " + shownUnit;

    return text;
}

double FloatParameter::normalizedValue() const
{
    return (value() - minimum()) / range;
}

double FloatParameter::storedValueOf (double normalized) const
{
    // Not clamped: from -12 to 12, 0.75 gives 6 and 1.5 gives 24.
    return minimum() + normalized * range;
}

void FloatParameter::setNormalizedValue (double normalized)
{
    setValue (FloatParameter::storedValueOf (normalized));
}
}
