// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "parameters/Parameter.h"

namespace marovel
{
/** A whole number mapped linearly between its minimum and maximum; the
        normalized form is rounded to the nearest whole value. Shown without
        decimals unless setPrecision() asks for them.
    */
class IntegerParameter : public Parameter
{
public:
    IntegerParameter (const std::string& name, int minimum, int maximum, int defaultValue);

    std::string displayText() const override;
    std::string displayTextOf (double storedValue) const override;
    double storedValueOf (double normalized) const override;
    double normalizedValue() const override;
    void setNormalizedValue (double normalized) override;

private:
    const double range;
};
}
