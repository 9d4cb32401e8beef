// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "parameters/Parameter.h"

namespace marovel
{
/** Root of the parameters that hold data rather than a number. The numeric
        value stays 0; changes arrive through setData().
    */
class DataParameter : public Parameter
{
public:
    double normalizedValue() const override;
    void setValue (double newValue) override;
    void setNormalizedValue (double normalized) override;

    /** Replaces the data; a null pointer means no data, whatever the size. */
    virtual void setData (const void* data, size_t size) = 0;

protected:
    explicit DataParameter (const std::string& name);
};
}
