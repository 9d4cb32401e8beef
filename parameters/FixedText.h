#pragma once

#include <string>

namespace marovel
{
    /** value in fixed-point notation with the given number of decimals, "C" locale. */
    std::string formatFixed (double value, unsigned decimals);
}
