// SPDX-License-Identifier: GPL-3.0-or-later

#include "TestSupport.h"

#include "tests/support/Watchdog.h"

#include <thread>

namespace marovel::test
{
// Bounds tests that could hang: one helper keeps a watchdog alive while a body runs, the other
// polls a condition until a deadline.
void runWithWatchdog (std::chrono::milliseconds limit, const std::function<void()>& body)
{
    const testsupport::Watchdog watchdog ("test body", limit);
    body();
}

bool waitUntil (const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (! predicate())
    {
        // Asks once more, since the condition may have come true after the check above.
        if (std::chrono::steady_clock::now() > deadline)
            return predicate();

        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    return true;
}
}
