// SPDX-License-Identifier: GPL-3.0-or-later

// Loads one VST2 module as a host does and prints the nanoseconds from dlopen
// to the end of effOpen: a fresh process per measurement, so nothing is warm.

#include "Vst2Host.h"

#include <chrono>
#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    try
    {
        const auto start = std::chrono::steady_clock::now();
        auto plugin = vst2::Plugin::load (argv[1]);
        plugin->open();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        std::printf ("%lld\n", (long long) std::chrono::duration_cast<std::chrono::nanoseconds> (elapsed).count());
        std::fflush (stdout);
        plugin->close();
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "%s\n", e.what());
        return 1;
    }

    return 0;
}
