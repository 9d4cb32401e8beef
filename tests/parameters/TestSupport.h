// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "tests/support/AllocationCounter.h"
#include "tests/support/Watchdog.h"

#include <chrono>
#include <functional>

namespace marovel::test
{
using testsupport::allocationsOnThisThread;
using testsupport::liveAllocations;

/** Runs body under a watchdog: aborts the whole test program if it has not
        finished within the limit (a minute or more, stretched under a
        sanitizer), so a hang fails CI instead of stalling it.
    */
void runWithWatchdog (std::chrono::milliseconds limit, const std::function<void()>& body);

/** Polls until the predicate holds or, for a hang, the timeout passes;
        returns the last result.
    */
bool waitUntil (const std::function<bool()>& predicate,
                std::chrono::milliseconds timeout = testsupport::hangLimit());
}
