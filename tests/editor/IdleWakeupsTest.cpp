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

/** The most wake-ups that one of the threads not among the given ones (the
    module's, when those are the threads from before it loaded) had in one
    second. Per thread, so that a sanitizer's own housekeeping thread, which
    wakes ten times a second, does not count as the module's polling. */
long busiestOtherThreadInOneSecond (const std::set<long>& excluded)
{
    const auto before = wakeupsByThread();
    std::this_thread::sleep_for (1s);
    long busiest = 0;

    for (const auto& [thread, count] : wakeupsByThread())
    {
        if (excluded.count (thread) != 0)
            continue;

        const auto earlier = before.find (thread);
        busiest = std::max (busiest, count - (earlier != before.end() ? earlier->second : 0));
    }

    return busiest;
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
    std::this_thread::sleep_for (300ms);

    EXPECT_LE (busiestOtherThreadInOneSecond (hostThreads), 20) << "loaded and idle";

    {
        testsupport::Watchdog watchdog ("editor calls while the message thread sleeps", 20s);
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

    std::this_thread::sleep_for (300ms);
    EXPECT_LE (busiestOtherThreadInOneSecond (hostThreads), 100) << "idle after the editor closed";

    // Changes still flow while the message thread sleeps.
    plugin->setParameter (0, 0.25f);
    std::vector<float> left (512), right (512);
    float* channels[] = { left.data(), right.data() };
    plugin->processReplacing (channels, channels, 512);
    EXPECT_NEAR (plugin->getParameter (0), 0.25f, 1e-6f);
}

} // namespace
