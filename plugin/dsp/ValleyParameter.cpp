// SPDX-License-Identifier: GPL-3.0-or-later

#include "plugin/dsp/ValleyParameter.h"

#include "parameters/FixedText.h"

// Keeps a linear position and turns it into a width through one polynomial. value() and both
// display texts go through that curve, while normalizedValue() stays with the raw position.
ValleyParameter::ValleyParameter (const std::string& name, double minimum, double maximum, double defaultValue)
    : marovel::FloatParameter (name, minimum, maximum, defaultValue),
      curve { 8.0378e-10, 4.1982e-07, 1.7985e-05, 0.00059946, -3.9964e-06 }
{
}

std::string ValleyParameter::displayText() const
{
    return marovel::formatFrequency (value(), precision());
}

std::string ValleyParameter::displayTextOf (double p) const
{
    return marovel::formatFrequency (widthAt (p), precision());
}

double ValleyParameter::normalizedValue() const
{
    return (position() - minimum()) / range;
}

double ValleyParameter::value() const
{
    return widthAt (position());
}

// Gives 0 at position 0, about 2500 at 50 and about 20000 at 100. It climbs until about 120 and
// falls beyond that.
double ValleyParameter::widthAt (double p) const noexcept
{
    const auto p2 = p * p;
    const auto p3 = p * p2;
    const auto p4 = p2 * p2;
    const auto p5 = p * p4;

    // The order of the sum is part of the result: keep it.
    return (((p2 * curve[1] + p * curve[0]) + p3 * curve[2]) + p4 * curve[3]) + p5 * curve[4];
}

// The qualified call skips the override; a plain value() would come back here through widthAt()
// without end.
double ValleyParameter::position() const noexcept
{
    return marovel::FloatParameter::value();
}
