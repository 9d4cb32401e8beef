// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "parameters/Parameter.h"
#include "parameters/ParameterObserver.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace marovel::test
{
/** Counts announcements and allocates nothing. */
class Counter : public ParameterObserver
{
public:
    explicit Counter (bool realtimeObserver) : realtime (realtimeObserver) {}
    bool wantsRealtimeNotification() const override { return realtime; }
    // Atomic, because the call may come on the dispatcher thread while a test polls the count.
    void parameterChanged (const Parameter*) override { count.fetch_add (1); }

    const bool realtime;
    std::atomic<int> count { 0 };
};

/** Records every announcement: the parameter, its value then, and the thread. */
class Recorder : public ParameterObserver
{
public:
    struct Call
    {
        const Parameter* parameter;
        double value;
        std::thread::id thread;
    };

    explicit Recorder (bool realtimeObserver) : realtime (realtimeObserver) {}

    bool wantsRealtimeNotification() const override { return realtime; }

    void parameterChanged (const Parameter* parameter) override
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            // Reads the value during the call, so a later change cannot alter what was recorded.
            log.push_back ({ parameter, parameter->value(), std::this_thread::get_id() });
        }
        // Raised only after the entry is in the log, so a test that has seen a count of n finds at
        // least n entries.
        count.fetch_add (1);
    }

    std::vector<Call> calls() const
    {
        // Copies under the lock, so the caller can walk the result while further calls are being
        // recorded.
        const std::lock_guard<std::mutex> guard (lock);
        return log;
    }

    std::vector<double> values() const
    {
        std::vector<double> v;
        // Works on the copy from calls(). Taking the lock here as well would lock a non-recursive
        // mutex twice.
        for (const auto& c : calls())
            v.push_back (c.value);
        return v;
    }

    const bool realtime;
    std::atomic<int> count { 0 };

private:
    mutable std::mutex lock;
    std::vector<Call> log;
};
}
