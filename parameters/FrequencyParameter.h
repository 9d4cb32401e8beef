// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "parameters/Parameter.h"

namespace marovel
{
/** A frequency in hertz mapped logarithmically between its minimum and
        maximum, both of which must be positive. Shown in Hz below 1000, in kHz
        from 1000 on.
    */
class FrequencyParameter : public Parameter
{
public:
    FrequencyParameter (const std::string& name, double minimum, double maximum, double defaultValue);

    std::string displayText() const override;
    std::string displayTextOf (double storedValue) const override;
    double storedValueOf (double normalized) const override;
    double normalizedValue() const override;
    void setNormalizedValue (double normalized) override;

protected:
    const double logMinimum;
    const double logRange;
};
}
