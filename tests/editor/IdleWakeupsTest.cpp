// SPDX-License-Identifier: GPL-3.0-or-later

#include "Vst2Host.h"
#include "tests/support/EditorSize.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>

namespace
{

using namespace std::chrono_literals;

/** Voluntary context switches (one per wake-up) of each thread of this process. */
std::map<long, long> wakeupsByThread()
{
    std::map<long, long> threads;

    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
        {
            if (entry->d_name[0] == '.')
                continue;

            std::ifstream status (std::string ("/proc/self/task/") + entry->d_name + "/status");

            for (std::string line; std::getline (status, line);)
                if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                    threads[std::stol (entry->d_name)] = std::stol (line.substr (line.find (':') + 1));
        }

        closedir (dir);
    }

    return threads;
}

/** The most wake-ups per second that one of the threads not among the given
    ones (the module's, when those are the threads from before it loaded) had
    in a window of about a second. Per thread, so that a sanitizer's own
    housekeeping thread, which wakes ten times a second, does not count as the
    module's polling. Voluntary switches only: a thread that a busy machine
    preempts switches involuntarily, which is not the module's doing; and per
    second of the window as it lasted, however late the sleep ended. */
long busiestOtherThreadPerSecond (const std::set<long>& excluded)
{
    const auto before = wakeupsByThread();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (1s);
    const auto after = wakeupsByThread();
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    long busiest = 0;

    for (const auto& [thread, count] : after)
    {
        if (excluded.count (thread) != 0)
            continue;

        const auto earlier = before.find (thread);
        busiest = std::max (busiest, (long) ((double) (count - (earlier != before.end() ? earlier->second : 0)) / seconds));
    }

    return busiest;
}

/** busiestOtherThreadPerSecond once the module has settled: windows are
    measured until one is within the bound (the module's threads may still be
    starting on a slow machine); a module that keeps polling stays above it
    until the hang limit, and the lowest rate seen is returned. */
long settledWakeupsPerSecond (const std::set<long>& excluded, long bound)
{
    const auto end = std::chrono::steady_clock::now() + testsupport::hangLimit (std::chrono::minutes (1));
    auto lowest = busiestOtherThreadPerSecond (excluded);

    while (lowest > bound && std::chrono::steady_clock::now() < end)
        lowest = std::min (lowest, busiestOtherThreadPerSecond (excluded));

    return lowest;
}

int ignoreXError (Display*, XErrorEvent*) { return 0; }

// JUCE's plug-in message thread looked for work every millisecond, about a
// thousand wake-ups a second with nothing to do. Loaded and idle, no thread
// of the module wakes now (the bound leaves room for a sanitizer's thread); the host can still stop that thread at once
// for its editor calls; and once the editor has closed they go back to
// sleep, but for JUCE's timers (its timer thread wakes at least ten times a
// second once it exists, and the wrapper keeps a 4 Hz housekeeping timer).
TEST (IdleWakeupsTest, AnIdleModuleSleepsAndStillServesItsEditor)
{
    std::set<long> hostThreads;

    for (const auto& [thread, count] : wakeupsByThread())
        hostThreads.insert (thread);

    auto plugin = vst2::Plugin::load (BRISVANTOLUMEN_MODULE_PATH);
    plugin->open();
    plugin->setSampleRate (44100.0);
    plugin->setBlockSize (512);
    plugin->resume();

    EXPECT_LE (settledWakeupsPerSecond (hostThreads, 20), 20) << "loaded and idle";

    {
        testsupport::Watchdog watchdog ("editor calls while the message thread sleeps", 60s);
        auto* display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);
        XSetErrorHandler (ignoreXError);
        const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, testsupport::editorWidth, testsupport::editorHeight, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);

        ASSERT_TRUE (plugin->editGetRect().has_value());
        ASSERT_EQ (plugin->editOpen (reinterpret_cast<void*> (window)), 1);
        XSetErrorHandler (ignoreXError);

        for (int idle = 0; idle < 5; ++idle)
        {
            plugin->editIdle();
            std::this_thread::sleep_for (20ms);
        }

        plugin->editClose();
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    EXPECT_LE (settledWakeupsPerSecond (hostThreads, 100), 100) << "idle after the editor closed";

    // Changes still flow while the message thread sleeps.
    plugin->setParameter (0, 0.25f);
    std::vector<float> left (512), right (512);
    float* channels[] = { left.data(), right.data() };
    plugin->processReplacing (channels, channels, 512);
    EXPECT_NEAR (plugin->getParameter (0), 0.25f, 1e-6f);
}

} // namespace
