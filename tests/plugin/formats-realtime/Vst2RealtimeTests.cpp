// SPDX-License-Identifier: GPL-3.0-or-later

// The VST2 module's audio path through the raw host, under the same trace:
// it sees what the module asks of malloc directly (JUCE's buffers do), not
// only its operator new.

#include "AllocationOrigins.h"
#include "ModulePath.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace formattests
{

namespace
{
    struct Vst2Case
    {
        const char* name;
        int declaredBlockSize;
        int blockLength;
        bool suspended;
    };

    // As a host's audio thread: a change before each block, then the block,
    // in place. The first blocks are not traced.
    AllocationOrigins allocationsOnTheAudioThread (vst2::Plugin& plugin, int blockLength, int numBlocks)
    {
        std::thread audio ([&] {
            std::vector<float> left ((size_t) blockLength, 0.25f), right ((size_t) blockLength, -0.25f);

            for (int i = 0; i < numBlocks + 8; ++i)
            {
                if (i == 8)
                    startTracingThisThread();

                plugin.setParameter (i % 3, float (i % 100) / 100.0f);
                float* channels[2] = { left.data(), right.data() };
                plugin.processReplacing (channels, channels, blockLength);
            }

            stopTracingThisThread();
        });

        audio.join();
        return tracedAllocations();
    }
}

TEST (Vst2Realtime, TheTraceSeesTheModulesAllocations)
{
    auto plugin = moduletests::openModule();
    watchModule (moduletests::modulePath());

    startTracingThisThread();
    plugin->getChunk();
    stopTracingThisThread();

    EXPECT_GT (tracedAllocations().plugin, 0);
}

TEST (Vst2Realtime, ChangesAndBlocksAllocateNothing)
{
    const Vst2Case cases[] = {
        { "declared length", 64, 64, false },
        { "longer than declared, in pieces", 64, 1000, false },
        { "while suspended", 64, 129, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plugin = moduletests::openModule();
        watchModule (moduletests::modulePath());
        plugin->setBlockSize (c.declaredBlockSize);
        plugin->resume();

        if (c.suspended)
            plugin->suspend();

        const auto origins = allocationsOnTheAudioThread (*plugin, c.blockLength, 500);
        EXPECT_EQ (origins.plugin, 0) << origins.notTheHostsStacks;
        EXPECT_EQ (origins.elsewhere, 0) << origins.notTheHostsStacks;
        EXPECT_EQ (origins.host, 0) << origins.hostsStacks;

        if (! c.suspended)
            plugin->suspend();
    }
}

} // namespace formattests
