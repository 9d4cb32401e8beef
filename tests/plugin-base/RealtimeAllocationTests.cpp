// Counts heap allocations made on the audio thread inside blocks. The
// global operators are replaced (tests/support/AllocationCounter.cpp) for
// this executable only.

#include "TestPlugins.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
    /** Counts the changes told on one stage. */
    class StageCounter : public marovel::ParameterObserver
    {
    public:
        explicit StageCounter (bool realtime) : realtime (realtime) {}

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
            const auto deadline = juce::Time::getMillisecondCounter() + 5000;

            while (announcedChanges.told.load() < appliedChanges.told.load()
                   && juce::Time::getMillisecondCounter() < deadline)
                std::this_thread::yield();
        }

        // Runs blocks on a thread of their own; between blocks, betweenBlocks (i)
        // runs on the same thread, uncounted, as a host's automation would.
        template <typename BetweenBlocks>
        long allocationsDuringBlocks (int numBlocks, BetweenBlocks betweenBlocks)
        {
            long allocations = 0;

            std::thread audio ([&]
            {
                auto block = noise (blockSize);
                juce::MidiBuffer midi;

                for (int i = 0; i < numBlocks; ++i)
                {
                    betweenBlocks (i);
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
    const auto allocations = allocationsDuringBlocks (500, [this] (int i)
    {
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
    std::thread host ([&]
    {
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

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
