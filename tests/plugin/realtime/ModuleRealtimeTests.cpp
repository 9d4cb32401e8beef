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

} // namespace moduletests
