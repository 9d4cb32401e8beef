// SPDX-License-Identifier: GPL-3.0-or-later

#include "Progress.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace render
{

// Reports how far a render has come on stderr, staying silent for its first second. update() draws
// a bar or prints lines depending on whether stderr is a terminal, and finish(), also run by the
// destructor, ends the reporting.
double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// A total of at least 1 keeps the division in update() defined for an empty render.
Progress::Progress (bool enabled, std::int64_t totalFrames)
    : active (enabled), terminal (isatty (STDERR_FILENO) != 0), total (std::max<std::int64_t> (1, totalFrames))
{
}

Progress::~Progress()
{
    finish();
}

void Progress::update (std::int64_t done)
{
    if (! active || secondsSince (started) < 1.0)
        return;

    const auto fraction = (double) done / (double) total;

    if (terminal)
    {
        // Limits redrawing to about ten times a second.
        if (shown && secondsSince (lastDrawn) < 0.1)
            return;

        constexpr int width = 40;
        // Expects done within 0 to total: at half, 20 of the 40 cells are filled.
        const auto filled = (int) (fraction * width);
        std::fprintf (stderr, "\rrendering [%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (width - filled), '.').c_str(), (int) (fraction * 100.0));
        std::fflush (stderr);
        lastDrawn = Clock::now();
        shown = true;
    }
    else if (const auto tenth = (int) (fraction * 10.0); tenth > lastTenth)
    {
        // Skipped tenths are not made up: going from 19% to 42% prints only 40%.
        lastTenth = tenth;
        std::fprintf (stderr, "rendering: %d%%\n", tenth * 10);
    }
}

void Progress::finish()
{
    // Erases the line only if a bar was drawn, so a second call prints nothing.
    if (shown)
        std::fprintf (stderr, "\r\033[K");

    shown = false;
    active = false;
}

} // namespace render
