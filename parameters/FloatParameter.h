// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "parameters/Parameter.h"

namespace marovel
{
/** A number mapped linearly between its minimum and maximum. */
class FloatParameter : public Parameter
{
public:
    FloatParameter (const std::string& name, double minimum, double maximum, double defaultValue);

    std::string displayText() const override;
    // Takes a stored value, not a normalized one, and leaves the current value alone.
    std::string displayTextOf (double storedValue) const override;
    double storedValueOf (double normalized) const override;
    double normalizedValue() const override;
    void setNormalizedValue (double normalized) override;

protected:
    // Maximum minus minimum, shared by both conversions so that each undoes the other, apart from
    // floating-point rounding.
    const double range;
};
}
