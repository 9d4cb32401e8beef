// SPDX-License-Identifier: GPL-3.0-or-later

// The module's own audio path, as a host drives it: setParameter and
// processReplacing on the host's audio thread, blocks longer than declared
// and blocks while suspended. The counting operator new of the test program
// stands in for the module's, so allocations inside the module count too.

#include "ModulePath.h"
#include "Vst2Host.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace moduletests
{

namespace
{
    struct Case
    {
        const char* name;
        int declaredBlockSize;
        int blockLength;
        bool suspended;
    };

    // On a thread of its own, as a host's audio thread: a change before each
    // block, then the block, in place. The first blocks are not counted.
    long allocationsOnTheAudioThread (vst2::Plugin& plugin, int blockLength, int numBlocks)
    {
        long allocations = 0;

        std::thread audio ([&] {
            std::vector<float> left ((size_t) blockLength, 0.25f), right ((size_t) blockLength, -0.25f);

            for (int i = 0; i < numBlocks + 8; ++i)
            {
                const auto before = testsupport::allocationsOnThisThread();
                plugin.setParameter (i % 3, float (i % 100) / 100.0f);
                float* channels[2] = { left.data(), right.data() };
                plugin.processReplacing (channels, channels, blockLength);

                if (i >= 8)
                    allocations += testsupport::allocationsOnThisThread() - before;
            }
        });

        audio.join();
        return allocations;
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
    const Case cases[] = {
        { "declared length", 64, 64, false },
        { "longer than declared, in pieces", 64, 1000, false },
        { "while suspended", 64, 129, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plugin = openModule();
        plugin->setBlockSize (c.declaredBlockSize);
        plugin->resume();

        if (c.suspended)
            plugin->suspend();

        EXPECT_EQ (allocationsOnTheAudioThread (*plugin, c.blockLength, 500), 0);

        if (! c.suspended)
            plugin->suspend();
    }
}

} // namespace moduletests
