// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cmath>

/**
    The filter's three parameters as hosts, the state chunk, the editor and the
    render tool know them: their names, and the ranges and defaults of
    Frequency and Resonance (Valley Size's are ValleyParameter's own).
    Plain constants, so that programs that only host the plug-in read them too.
*/
namespace FilterParameters
{
constexpr const char* frequencyName = "Frequency";
constexpr double frequencyMinimum = 400.0;
constexpr double frequencyMaximum = 1400.0;
constexpr double frequencyDefault = double (400.0f);

constexpr const char* resonanceName = "Resonance";
// The range is defined in single precision.
inline const double resonanceMinimum = double (0.1f);
inline const double resonanceMaximum = double (std::sqrt (2.0f));
constexpr double resonanceDefault = 1.0;

constexpr const char* valleySizeName = "Valley Size";
} // namespace FilterParameters
