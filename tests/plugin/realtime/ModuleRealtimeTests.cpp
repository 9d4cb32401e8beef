// SPDX-License-Identifier: GPL-3.0-or-later

// The module's own audio path, as a host drives it: setParameter and
// processReplacing on the host's audio thread, blocks longer than declared
// and blocks while suspended. The counting operator new of the test program
// stands in for the module's, so allocations inside the module count too.

#include "ModulePath.h"
#include "Vst2Host.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Vst2AudioThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace moduletests
{

namespace
{
    long allocationsOnTheAudioThread (vst2::Plugin& plugin, int blockLength, int numBlocks)
    {
        long before = 0, after = 0;
        testsupport::runVst2AudioThread (
            plugin, blockLength, numBlocks, [&] { before = testsupport::allocationsOnThisThread(); }, [&] { after = testsupport::allocationsOnThisThread(); });
        return after - before;
    }
}

// Without this the test below could pass for a counter that never sees the module.
TEST (ModuleRealtime, TheCounterSeesTheModulesAllocations)
{
    auto plugin = openModule();
    const auto before = testsupport::allocationsOnThisThread();
    plugin->getChunk();
    EXPECT_GT (testsupport::allocationsOnThisThread(), before);
}

TEST (ModuleRealtime, ChangesAndBlocksAllocateNothing)
{
    for (const auto& c : testsupport::vst2AudioCases())
    {
        SCOPED_TRACE (c.name);
        auto plugin = openModule();
        testsupport::prepareForVst2AudioCase (*plugin, c);

        EXPECT_EQ (allocationsOnTheAudioThread (*plugin, c.blockLength, 500), 0);

        if (! c.suspended)
            plugin->suspend();
    }
}

// A host reads back what it set, value and text, the moment setParameter
// returns, with no block in between: while stopped and while playing, on the
// thread that processes the blocks and on another one beside it. Setting and
// reading the value allocate nothing on either.
TEST (ModuleRealtime, ReadsBackWhatTheHostSetWithNoBlockBetween)
{
    struct ReadBackCase
    {
        const char* name;
        bool playing;
        bool onTheAudioThread;
    };

    const ReadBackCase cases[] = {
        { "stopped, on the audio thread", false, true },
        { "stopped, on another thread", false, false },
        { "playing, on the audio thread", true, true },
        { "playing, on another thread while blocks go on", true, false },
    };

    constexpr int numChanges = 300;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plugin = openModule();
        std::vector<float> left ((size_t) blockSize, 0.25f), right ((size_t) blockSize, -0.25f);

        const auto processBlock = [&] {
            float* channels[2] = { left.data(), right.data() };
            plugin->processReplacing (channels, channels, blockSize);
        };

        if (c.playing)
        {
            plugin->resume();
            processBlock();
        }

        std::atomic<bool> changing { true };
        std::thread blocks;

        if (c.playing && ! c.onTheAudioThread)
            blocks = std::thread ([&] {
                while (changing.load())
                    processBlock();
            });

        long allocations = 0, wrong = 0;
        std::vector<std::string> texts;

        std::thread changes ([&] {
            for (int i = 0; i < numChanges; ++i)
            {
                const auto index = i % 3;
                const auto value = float ((i * 37) % 101) / 100.0f;

                const auto before = testsupport::allocationsOnThisThread();
                plugin->setParameter (index, value);
                const auto read = plugin->getParameter (index);
                allocations += testsupport::allocationsOnThisThread() - before;
                wrong += read == value ? 0 : 1;

                // The text is read on the host's editor thread in practice; only its answer counts.
                if (i < 3)
                    texts.push_back (plugin->parameterDisplay (index));

                if (c.playing && c.onTheAudioThread && i % 7 == 6)
                    processBlock();
            }
        });

        changes.join();
        changing = false;

        if (blocks.joinable())
            blocks.join();

        EXPECT_EQ (wrong, 0) << "reads that did not answer the value just set";
        EXPECT_EQ (allocations, 0);

        // Once applied, each parameter's text is the one read before any block applied it.
        if (c.playing)
            processBlock();

        for (int index = 0; index < 3; ++index)
        {
            const auto lastSet = float (((numChanges - 3 + index) * 37) % 101) / 100.0f;
            EXPECT_EQ (plugin->getParameter (index), lastSet) << index;
        }

        auto fresh = openModule();

        for (int i = 0; i < 3; ++i)
        {
            fresh->setParameter (i, float ((i * 37) % 101) / 100.0f);
            EXPECT_EQ (texts[(size_t) i], fresh->parameterDisplay (i)) << "the text read before the block, parameter " << i;
        }

        if (c.playing)
            plugin->suspend();
    }
}

} // namespace moduletests
