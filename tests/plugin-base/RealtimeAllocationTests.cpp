// SPDX-License-Identifier: GPL-3.0-or-later

// Counts heap allocations made on the audio thread inside blocks. The
// global operators are replaced (tests/support/AllocationCounter.cpp) for
// this executable only.

#include "tests/support/TestPlugins.h"

#include "plugin/BrisvantolumenAudioProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ThreadPlacement.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
/** Counts the changes told on one stage. */
class StageCounter : public marovel::ParameterObserver
{
public:
    explicit StageCounter (bool realtimeObserver) : realtime (realtimeObserver) {}

    bool wantsRealtimeNotification() const override { return realtime; }
    void parameterChanged (const marovel::Parameter*) override { told.fetch_add (1); }

    const bool realtime;
    std::atomic<long> told { 0 };
};

class AudioThread : public ::testing::Test
{
protected:
    AudioThread()
    {
        processor.prepareToPlay (48000.0, blockSize);
        processor.parameters.set (size_t (2), 40.0, nullptr);

        for (int i = 0; i < 3; ++i)
        {
            processor.parameters[i]->addObserver (&appliedChanges);
            processor.parameters[i]->addObserver (&announcedChanges);
        }
    }

    ~AudioThread() override
    {
        for (int i = 0; i < 3; ++i)
        {
            processor.parameters[i]->removeObserver (&appliedChanges);
            processor.parameters[i]->removeObserver (&announcedChanges);
        }
    }

    // The second stage's queue grows (on the thread that feeds it) only
    // when its low-priority thread falls behind by more than the queue
    // holds; a host's block period gives it time to catch up. Waiting for
    // it between blocks stands in for that period.
    void waitForTheSecondStage()
    {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::hangLimit();

        while (announcedChanges.told.load() < appliedChanges.told.load()
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }

    // Runs blocks on a thread of their own; between blocks, betweenBlocks (i)
    // runs on the same thread, as a host's automation would, and counts too:
    // hosts call setParameter on their audio thread.
    template <typename BetweenBlocks>
    long allocationsDuringBlocks (int numBlocks, BetweenBlocks betweenBlocks)
    {
        long allocations = 0;

        std::thread audio ([&] {
            auto block = noise (blockSize);
            juce::MidiBuffer midi;

            for (int i = 0; i < numBlocks; ++i)
            {
                const auto beforeChanges = testsupport::allocationsOnThisThread();
                betweenBlocks (i);
                allocations += testsupport::allocationsOnThisThread() - beforeChanges;
                waitForTheSecondStage();
                const auto before = testsupport::allocationsOnThisThread();
                processor.processBlock (block, midi);
                allocations += testsupport::allocationsOnThisThread() - before;
                blocksDone.store (i + 1);
            }
        });

        audio.join();
        return allocations;
    }

    static constexpr int blockSize = 256;
    BrisvantolumenAudioProcessor processor;
    StageCounter appliedChanges { true }, announcedChanges { false };
    std::atomic<int> blocksDone { 0 };
};
}

TEST_F (AudioThread, SteadyStateBlocksAllocateNothing)
{
    allocationsDuringBlocks (8, [] (int) {});
    EXPECT_EQ (allocationsDuringBlocks (500, [] (int) {}), 0);
}

TEST_F (AudioThread, BlocksThatApplyQueuedChangesAllocateNothing)
{
    const auto allocations = allocationsDuringBlocks (500, [this] (int i) {
        processor.setParameter (i % 3, float (i % 100) / 100.0f);

        if (i % 7 == 0)
            processor.setParameter (2, 0.9f);
    });

    EXPECT_EQ (allocations, 0);
    EXPECT_GT (appliedChanges.told.load(), 500);
}

TEST_F (AudioThread, BlocksAllocateNothingWhileAnotherThreadChangesAndRestores)
{
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);

    std::atomic<bool> done { false };
    std::thread host ([&] {
        // A change and now and then a restore per block, racing the block's
        // own dispatch.
        for (int i = 0; ! done.load(); ++i)
        {
            const auto block = blocksDone.load();
            processor.setParameter (i % 3, float (i % 50) / 50.0f);

            if (i % 5 == 0)
                processor.setStateInformation (chunk.getData(), int (chunk.getSize()));

            while (blocksDone.load() == block && ! done.load())
                std::this_thread::yield();
        }
    });

    const auto allocations = allocationsDuringBlocks (2000, [] (int) {});
    done = true;
    host.join();

    EXPECT_EQ (allocations, 0);
}

//==============================================================================
namespace
{
// The times this thread gave up its CPU itself (a lock, a wait, a sleep, I/O).
// A busy machine preempting it counts as involuntary (ru_nivcsw), which is not
// the plug-in's doing and is left out, so load cannot fail the check. Read
// with a system call rather than from /proc: opening and reading a file on
// the audio thread could itself block and be counted.
long voluntarySwitchesOfThisThread()
{
    rusage usage {};
    return getrusage (RUSAGE_THREAD, &usage) == 0 ? usage.ru_nvcsw : -1;
}

using testsupport::currentThreadId;
using testsupport::dispatcherThreadId;
using testsupport::pinThread;

// The last CPU this process may run on.
int lastAllowedCpu()
{
    const auto cpus = testsupport::allowedCpus();
    return cpus.empty() ? 0 : cpus.back();
}

// A realtime observer that checks what the first stage applies: a
// parameter's values, as one producer schedules them, only ever grow, so
// a repeat or a step back is a change told twice or out of order.
// Called by one thread at a time (the first stage's claim orders them).
class GrowthChecker : public marovel::ParameterObserver
{
public:
    bool wantsRealtimeNotification() const override { return true; }

    void parameterChanged (const marovel::Parameter* p) override
    {
        const auto v = p->normalizedValue();
        faults += v <= last ? 1 : 0;
        last = v;
        told.fetch_add (1, std::memory_order_relaxed);
    }

    double last = -1.0;
    long faults = 0;
    std::atomic<long> told { 0 };
};

// A control's stand-in, registered and removed over and over; must never
// hear of anything once its removal has returned.
struct Churned : marovel::ParameterObserver
{
    explicit Churned (std::atomic<int>& late) : lateCalls (late) {}
    bool wantsRealtimeNotification() const override { return false; }
    void parameterChanged (const marovel::Parameter*) override
    {
        if (removed.load())
            lateCalls.fetch_add (1);
    }

    std::atomic<int>& lateCalls;
    std::atomic<bool> removed { false };
};
}

TEST (AudioThreadUnderContention, NeverAllocatesOrBlocksAndLosesNoChange)
{
    // One producer per parameter, so each has a last value: the audio thread
    // automates Valley Size before each 64-frame block, two host threads
    // change Frequency and Resonance at full speed, a restorer loads chunks
    // (Version only), a "message thread" adds and removes observers, and
    // eight busy threads share one CPU with the dispatcher thread, which they
    // starve. Values grow by a step that floats hold exactly.
    constexpr int blockSize = 64, busyThreads = 8;
    constexpr auto runFor = std::chrono::milliseconds (1500);
    constexpr double step = 1.0 / (1 << 24);

    BrisvantolumenAudioProcessor processor;
    processor.prepareToPlay (48000.0, blockSize);

    GrowthChecker checkers[3];
    for (int i = 0; i < 3; ++i)
        processor.parameters[i]->addObserver (&checkers[i]);

    const int starvedCpu = lastAllowedCpu();
    pinThread (dispatcherThreadId(), starvedCpu);

    std::atomic<bool> running { true };
    std::atomic<int> lateCalls { 0 };
    std::vector<std::thread> threads;

    for (int b = 0; b < busyThreads; ++b)
        threads.emplace_back ([&] {
            pinThread (currentThreadId(), starvedCpu);
            while (running.load (std::memory_order_relaxed))
            {}
        });

    int lastScheduled[3] = {};

    for (int index = 0; index < 2; ++index)
        threads.emplace_back ([&, index] {
            int n = 0;
            while (running.load (std::memory_order_relaxed) && n < (1 << 24) - 1)
                processor.setParameter (index, float (++n * step));
            lastScheduled[index] = n;
        });

    std::atomic<int> restores { 0 };
    threads.emplace_back ([&] {
        for (int n = 1; running.load (std::memory_order_relaxed); ++n)
        {
            restore (processor, makeChunk ("<Brisvantolumen Version=\"v" + std::to_string (n) + "\"/>"));
            restores = n;
        }
    });

    threads.emplace_back ([&] {
        while (running.load (std::memory_order_relaxed))
        {
            for (int i = 0; i < 4; ++i)
            {
                auto churned = std::make_unique<Churned> (lateCalls);
                auto* p = processor.parameters[i];
                p->addObserver (churned.get());
                std::this_thread::yield();
                p->removeObserver (churned.get());
                churned->removed = true;
            }
        }
    });

    long switches = -1, blocks = 0, allocations = -1;

    std::thread audio ([&] {
        auto buffer = noise (blockSize);
        juce::MidiBuffer midi;
        const auto before = voluntarySwitchesOfThisThread();
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + runFor, hang = start + testsupport::hangLimit();
        const auto allocationsBefore = testsupport::allocationsOnThisThread();
        int n = 0;

        // For runFor, and on a slow machine on until the blocks and a restore
        // have come that the checks below need.
        auto enough = [&] { return std::chrono::steady_clock::now() >= end && blocks > 100 && restores.load() > 0; };

        while (! enough() && std::chrono::steady_clock::now() < hang && n < (1 << 24) - 1)
        {
            processor.setParameter (2, float (++n * step));
            processor.processBlock (buffer, midi);
            ++blocks;
        }

        allocations = testsupport::allocationsOnThisThread() - allocationsBefore;
        switches = voluntarySwitchesOfThisThread() - before;
        lastScheduled[2] = n;
    });

    audio.join();
    running = false;

    for (auto& t : threads)
        t.join();

    // Nothing is scheduled any more: one more block applies what waits, and a
    // flush takes the first stage once more, so that what its last holder (the
    // dispatcher thread, maybe) wrote is seen here.
    {
        auto buffer = noise (blockSize);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        processor.parameters.flushRealtimeEvents();
    }

    EXPECT_EQ (allocations, 0);
#if ! defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's own runtime takes locks of its own on this thread.
    EXPECT_EQ (switches, 0) << "the audio thread blocked";
#endif
    EXPECT_GT (blocks, 100);
    EXPECT_GT (restores.load(), 0);
    EXPECT_EQ (lateCalls.load(), 0);

    const auto merged = processor.parameters.mergedChanges();

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (processor.parameters[i]->name());
        EXPECT_NEAR (processor.parameters[i]->normalizedValue(), lastScheduled[i] * step, 1.0e-9);
        EXPECT_EQ (checkers[i].faults, 0) << "a change told twice or out of order";
        EXPECT_LE (checkers[i].told.load(), lastScheduled[i]);
        EXPECT_GE (checkers[i].told.load() + long (merged), lastScheduled[i]) << "a change lost";
        processor.parameters[i]->removeObserver (&checkers[i]);
    }

    EXPECT_EQ (processor.parameters[3]->displayText(), "v" + std::to_string (restores.load()));

    std::printf ("[ contention ] %ld blocks, %d and %d host changes, %d restores, %llu merged\n",
                 blocks, lastScheduled[0], lastScheduled[1], restores.load(), (unsigned long long) merged);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
