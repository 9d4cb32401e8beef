// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace marovel
{
/** Wakes one sleeping thread from any other thread without a lock: notify()
        is an atomic exchange, plus one non-blocking system call only when the
        thread is asleep; a notify() that comes while the thread is awake makes
        its next wait() return at once. Only one thread waits.
    */
class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();

    void notify() noexcept;

    /** Sleeps until notified or until the timeout (negative: none) passes;
            returns true when notified. Clears the notification either way.
        */
    bool wait (std::chrono::milliseconds timeout) noexcept;

    WakeSignal (const WakeSignal&) = delete;
    WakeSignal& operator= (const WakeSignal&) = delete;

private:
    enum : uint32_t
    {
        idle = 0,
        notified = 1,
        sleeping = 2
    };

    // notify() exchanges in `notified`; the waiter moves idle -> sleeping
    // with a CAS before it sleeps and exchanges in `idle` when it wakes.
    // All acq_rel, one modification order: a notify() either comes before
    // the CAS (which then fails, no sleep) or after it (and sees
    // `sleeping`, so it wakes the thread). Whatever the notifier wrote
    // before notify() is seen after the wait that it ends.
    alignas (64) std::atomic<uint32_t> state { idle };

#if defined(_WIN32)
    void* event = nullptr; // an auto-reset event: set only when the waiter sleeps
#endif
};
}
