// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

namespace marovel
{
/** value in fixed-point notation with the given number of decimals, "C" locale. */
std::string formatFixed (double value, unsigned decimals);

/** A frequency as "<hertz> Hz", or from 1000 Hz up as "<hertz / 1000> kHz",
        with the given number of decimals. The unit is chosen on the unrounded
        value, so 999.96 reads "1000.0 Hz"; NaN reads in Hz. */
std::string formatFrequency (double hertz, unsigned decimals);
}
