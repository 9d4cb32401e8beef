// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testsupport
{

/** Ends the process if it is still alive when the time is up: a hang must
    fail the test run rather than stall it.
*/
class Watchdog
{
public:
    Watchdog (const char* what, std::chrono::milliseconds limit)
        : thread ([this, what, limit] {
              std::unique_lock<std::mutex> lock (mutex);

              if (! condition.wait_for (lock, limit, [this] { return finished; }))
              {
                  std::fprintf (stderr, "watchdog: %s did not finish in %lld ms\n", what, (long long) limit.count());
                  std::fflush (stderr);
                  std::abort();
              }
          })
    {
    }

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
    std::thread thread;
};

} // namespace testsupport
