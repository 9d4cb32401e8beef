// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "tests/support/Watchdog.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

namespace juce
{
// JUCE's Linux event loop: runs one message from the message queue.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace testsupport
{

/** Runs the message loop until the condition holds; false only for a hang
    (hangLimit), so that a slow machine never fails the caller.
*/
inline bool pumpUntil (const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = hangLimit())
{
    const auto end = std::chrono::steady_clock::now() + timeout;

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    return true;
}

} // namespace testsupport
