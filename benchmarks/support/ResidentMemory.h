// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <fstream>
#include <string>

namespace benchsupport
{

/** Resident memory of this process in MB. */
inline double residentMegabytes()
{
    std::ifstream status ("/proc/self/status");

    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stod (line.substr (line.find (':') + 1)) / 1024.0;

    return 0.0;
}

} // namespace benchsupport
