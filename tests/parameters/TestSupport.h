#pragma once

#include <chrono>
#include <functional>

namespace marovel::test
{
    /** Allocations made by the calling thread so far (every operator new). */
    long allocationsOnThisThread() noexcept;

    /** Blocks from operator new not yet given back, over all threads. */
    long liveAllocations() noexcept;

    /** Runs body on its own thread; aborts the whole test program if it has not
        finished within the limit, so a hang fails CI instead of stalling it.
    */
    void runWithWatchdog (std::chrono::milliseconds limit, const std::function<void()>& body);

    /** Polls until the predicate holds or the timeout passes; returns the last result. */
    bool waitUntil (const std::function<bool()>& predicate,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds (5000));
}
