// SPDX-License-Identifier: GPL-3.0-or-later

// The module driven by several host threads at once, through the raw host.
// Built and run under ThreadSanitizer too, which is where a race here shows:
// a data race report ends the run.

#include "ModulePath.h"
#include "Vst2Host.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace moduletests
{

namespace
{
    constexpr int numParameters = 3; // Frequency, Resonance, Valley Size

    // One block of a fixed test signal through a freshly resumed plug-in.
    std::vector<float> renderAfterResume (vst2::Plugin& plugin)
    {
        std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);

        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = 0.5f * float (std::sin (0.05 * double (i)));
            right[i] = (i % 7) == 0 ? 0.75f : -0.125f;
        }

        plugin.resume();
        float* channels[2] = { left.data(), right.data() };
        plugin.processReplacing (channels, channels, blockSize);
        plugin.suspend();

        left.insert (left.end(), right.begin(), right.end());
        return left;
    }

    void setFinalValues (vst2::Plugin& plugin)
    {
        for (int i = 0; i < numParameters; ++i)
            plugin.setParameter (i, 0.3f + 0.2f * float (i));
    }
}

// While suspended, a host's setParameter is applied on the calling thread;
// a save applies what waits on its own thread; a resume prepares the filter
// at the host's rate. A host may do all three on three threads at once.
TEST (ModuleThreads, ChangesSavesAndResumesOnThreeThreads)
{
    const testsupport::Watchdog watchdog ("three host threads", std::chrono::minutes (3));
    auto plugin = openModule();

    std::atomic<bool> done { false };
    std::atomic<int> running { 0 };
    std::atomic<long> changes { 0 }, saves { 0 };

    std::thread changer ([&] {
        running.fetch_add (1);

        for (int i = 0; ! done.load(); ++i)
        {
            plugin->setParameter (i % numParameters, float (i % 101) / 100.0f);
            changes.fetch_add (1);
        }
    });

    std::thread saver ([&] {
        running.fetch_add (1);

        while (! done.load())
        {
            EXPECT_FALSE (plugin->getChunk().empty());
            saves.fetch_add (1);
        }
    });

    while (running.load() < 2)
        std::this_thread::yield();

    for (int i = 0; i < 2000; ++i)
    {
        plugin->resume();
        plugin->suspend();
    }

    done.store (true);
    changer.join();
    saver.join();

    EXPECT_GT (changes.load(), 0);
    EXPECT_GT (saves.load(), 0);

    // Whatever the threads left behind, the next settings sound as they
    // do in an instance that never saw them.
    auto fresh = openModule();
    setFinalValues (*plugin);
    setFinalValues (*fresh);
    EXPECT_EQ (renderAfterResume (*plugin), renderAfterResume (*fresh));
}

} // namespace moduletests
