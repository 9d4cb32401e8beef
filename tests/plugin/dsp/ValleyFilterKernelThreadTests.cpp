// SPDX-License-Identifier: GPL-3.0-or-later

#include "KernelTestSupport.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace kerneltest;

// A state restore recomputes the coefficients on a host thread while the audio
// thread filters. Every block must come out as filtered by one complete
// coefficient set, never by a mix of two.
TEST (ValleyFilterKernelThreads, BlocksNeverSeeAHalfWrittenSet)
{
    constexpr int numSamples = 32;
    constexpr double sampleRate = 44100.0;
    constexpr double frequencies[] = { 400.0, 1400.0 };

    const auto input = noise (2, numSamples, 11);

    // What each setting alone makes of the block, from silent taps.
    std::vector<std::vector<float>> expected[2];

    for (int s = 0; s < 2; ++s)
    {
        Filter reference;
        reference.set (frequencies[s], 0.4, 60.0);
        reference.kernel.recalculateCoefficients (sampleRate);
        expected[s] = input;
        reference.kernel.process (pointers (expected[s]).data(), 2, numSamples);
    }

    ASSERT_NE (expected[0], expected[1]);

    Filter shared;
    shared.set (frequencies[0], 0.4, 60.0);
    shared.kernel.recalculateCoefficients (sampleRate);

    std::atomic<bool> started { false };
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        // The width stays put, so the audio thread's reading of it is the same for both.
        for (int i = 1; ! done.load (std::memory_order_relaxed); ++i)
        {
            shared.frequency.setValue (frequencies[i % 2]);
            shared.kernel.recalculateCoefficients (sampleRate);
            started.store (true, std::memory_order_relaxed);
        }
    });

    while (! started.load (std::memory_order_relaxed))
        std::this_thread::yield();

    // Run until both settings have come through a few times: on a loaded
    // machine the two threads may take turns on one core for whole time slices.
    int seen[2] = { 0, 0 };
    int mixed = 0;
    const auto deadline = std::chrono::steady_clock::now() + testsupport::hangLimit();

    while ((seen[0] < 50 || seen[1] < 50) && std::chrono::steady_clock::now() < deadline)
    {
        auto output = input;
        shared.kernel.reset();
        shared.kernel.process (pointers (output).data(), 2, numSamples);

        if (output == expected[0])
            ++seen[0];
        else if (output == expected[1])
            ++seen[1];
        else
            ++mixed;
    }

    done.store (true, std::memory_order_relaxed);
    writer.join();

    EXPECT_EQ (mixed, 0);
    EXPECT_GE (seen[0], 50);
    EXPECT_GE (seen[1], 50);
}
