// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "parameters/Parameter.h"

namespace marovel
{
/** A trigger without a value: setting it changes nothing, but its observers
        are still told.
    */
class VoidParameter : public Parameter
{
public:
    explicit VoidParameter (const std::string& name);

    std::string displayText() const override;
    double normalizedValue() const override;
    void setValue (double newValue) override;
    void setNormalizedValue (double normalized) override;
};
}
