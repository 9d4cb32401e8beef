// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "parameters/FloatParameter.h"

#include <string>

/**
    The "Valley Size" parameter: a linear position from 0 to 100 that the
    host, the editor and the state chunk see, turned by a fixed fifth-degree
    curve into the valley width in Hz that the filter and the display see.

    The stored value is the position (setValue, setNormalizedValue, minimum,
    maximum and the state chunk all speak positions); value() and
    displayText() speak widths. Like every parameter it is never clamped:
    positions outside 0..100 are stored as set and the curve is evaluated there.
*/
class ValleyParameter : public marovel::FloatParameter
{
public:
    explicit ValleyParameter (const std::string& name,
                              double minimum = 0.0,
                              double maximum = 100.0,
                              double defaultValue = 0.0);

    /** Hz / kHz text of the width, with precision() decimals. */
    std::string displayText() const override;
    /** The text of the width at a position. */
    std::string displayTextOf (double position) const override;

    /** The position mapped linearly onto 0..1 (not through the curve). */
    double normalizedValue() const override;

    /** The valley width in Hz for the stored position. */
    double value() const override;

    /** The stored position, as set through setValue(). */
    double position() const noexcept;

    /** The valley width in Hz that the curve gives for a position. */
    double widthAt (double position) const noexcept;

    /** Coefficients of p, p^2, p^3, p^4 and p^5. */
    const double curve[5];
};
