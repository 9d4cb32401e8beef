// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <cstdint>

namespace render
{

using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start);

/** Progress on stderr once a render has run for a second: a bar redrawn in
    place on a terminal, a line per tenth otherwise. */
class Progress
{
public:
    Progress (bool enabled, std::int64_t totalFrames);
    ~Progress();

    void update (std::int64_t done);

    /** Clears the bar, so that what follows starts on a clean line. */
    void finish();

    Progress (const Progress&) = delete;
    Progress& operator= (const Progress&) = delete;

private:
    bool active, terminal;
    std::int64_t total;
    Clock::time_point started = Clock::now(), lastDrawn = started;
    bool shown = false;
    int lastTenth = 0;
};

} // namespace render
