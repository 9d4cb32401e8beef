// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/FixedText.h"

#include <locale>
#include <sstream>

namespace marovel
{
// Turns numbers into display text through a stream held to the classic locale, so the global
// locale can't alter the decimal point. formatFrequency picks unit and scale, then leaves the
// digits to formatFixed.
std::string formatFixed (double value, unsigned decimals)
{
    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    stream.setf (std::ios::fixed, std::ios::floatfield);
    stream.precision (static_cast<std::streamsize> (decimals));
    stream << value;
    return stream.str();
}

std::string formatFrequency (double hertz, unsigned decimals)
{
    if (hertz >= 1000.0)
        return formatFixed (hertz / 1000.0, decimals) + " kHz";

    return formatFixed (hertz, decimals) + " Hz";
}
}
