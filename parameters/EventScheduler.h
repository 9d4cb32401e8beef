// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>

namespace marovel
{
class Event;

/** Takes ownership of an event and sends it on its way. */
class EventScheduler
{
public:
    virtual ~EventScheduler() = default;
    virtual void schedule (Event* event) = 0;

    /** Called on the second stage's thread after each wake-up and after each
            wait that ran out; returns how long that thread may sleep before it
            calls again (negative: until it is woken).
        */
    virtual std::chrono::milliseconds dispatcherIdle() { return std::chrono::milliseconds (-1); }
};
}
