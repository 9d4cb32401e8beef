// SPDX-License-Identifier: GPL-3.0-or-later

// The VST2 module's audio path through the raw host, under the same trace:
// it sees what the module asks of malloc directly (JUCE's buffers do), not
// only its operator new.

#include "AllocationOrigins.h"
#include "ModulePath.h"
#include "tests/support/Vst2AudioThread.h"

#include <gtest/gtest.h>

namespace formattests
{

namespace
{
    AllocationOrigins allocationsOnTheAudioThread (vst2::Plugin& plugin, int blockLength, int numBlocks)
    {
        testsupport::runVst2AudioThread (plugin, blockLength, numBlocks, startTracingThisThread, stopTracingThisThread);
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
    for (const auto& c : testsupport::vst2AudioCases())
    {
        SCOPED_TRACE (c.name);
        auto plugin = moduletests::openModule();
        watchModule (moduletests::modulePath());
        testsupport::prepareForVst2AudioCase (*plugin, c);

        const auto origins = allocationsOnTheAudioThread (*plugin, c.blockLength, 500);
        EXPECT_EQ (origins.plugin, 0) << origins.notTheHostsStacks;
        EXPECT_EQ (origins.elsewhere, 0) << origins.notTheHostsStacks;
        EXPECT_EQ (origins.host, 0) << origins.hostsStacks;

        if (! c.suspended)
            plugin->suspend();
    }
}

} // namespace formattests
