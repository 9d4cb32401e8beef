// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testsupport
{

/** How many times slower the sanitizer this is built with runs the code. */
constexpr int sanitizerSlowdown()
{
#if defined(__SANITIZE_THREAD__)
    return 5;
#elif defined(__SANITIZE_ADDRESS__)
    return 3;
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
    return 5;
 #elif __has_feature(address_sanitizer)
    return 3;
 #else
    return 1;
 #endif
#else
    return 1;
#endif
}

/** The one time limit a test has: long enough that only a hang reaches it,
    on a loaded or 2-core machine and under a sanitizer. Tests wait for their
    condition itself, never for a shorter time.
*/
constexpr std::chrono::milliseconds hangLimit (std::chrono::milliseconds unsanitized = std::chrono::minutes (2))
{
    return unsanitized * sanitizerSlowdown();
}

/** Ends the process if it is still alive when the time is up: a hang must
    fail the test run rather than stall it. The limit (a minute or more) is
    stretched by the sanitizer's slowdown.
*/
class Watchdog
{
public:
    Watchdog (const char* what, std::chrono::milliseconds unsanitizedLimit)
        : thread ([this, what, limit = hangLimit (unsanitizedLimit)] {
              std::unique_lock<std::mutex> lock (mutex);

              if (! condition.wait_for (lock, limit, [this] { return finished; }))
              {
                  const auto* where = stage.load (std::memory_order_relaxed);
                  std::fprintf (stderr, "watchdog: %s did not finish in %lld ms%s%s\n", what, (long long) limit.count(),
                                where != nullptr ? ", while " : "", where != nullptr ? where : "");
                  std::fflush (stderr);
                  std::abort();
              }
          })
    {
    }

    /** Names what the test is doing now, for the message if the time runs
        out: a string that lives as long as the watchdog (a literal).
    */
    void at (const char* what) noexcept { stage.store (what, std::memory_order_relaxed); }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }

        condition.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool finished = false;
    // Relaxed: only read for the message; each value is a whole literal.
    std::atomic<const char*> stage { nullptr };
    std::thread thread;
};

} // namespace testsupport
