// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Vst2Host.h"

#include <thread>
#include <vector>

namespace testsupport
{

/** How a host drives a VST2 module's audio path. */
struct Vst2AudioCase
{
    const char* name;
    int declaredBlockSize;
    int blockLength;
    bool suspended;
};

/** Blocks as declared, longer ones (which the module takes in pieces), and
    blocks while suspended. */
inline const std::vector<Vst2AudioCase>& vst2AudioCases()
{
    static const std::vector<Vst2AudioCase> cases {
        { "declared length", 64, 64, false },
        { "longer than declared, in pieces", 64, 1000, false },
        { "while suspended", 64, 129, true },
    };
    return cases;
}

/** On a thread of its own, as a host's audio thread: a change before each
    block, then the block, in place. The first blocks warm up; startWatching
    runs on that thread before the numBlocks watched ones, stopWatching after. */
template <typename Start, typename Stop>
void runVst2AudioThread (vst2::Plugin& plugin, int blockLength, int numBlocks, Start startWatching, Stop stopWatching)
{
    constexpr int warmUpBlocks = 8;

    std::thread audio ([&] {
        std::vector<float> left ((size_t) blockLength, 0.25f), right ((size_t) blockLength, -0.25f);

        for (int i = 0; i < numBlocks + warmUpBlocks; ++i)
        {
            if (i == warmUpBlocks)
                startWatching();

            plugin.setParameter (i % 3, float (i % 100) / 100.0f);
            float* channels[2] = { left.data(), right.data() };
            plugin.processReplacing (channels, channels, blockLength);
        }

        stopWatching();
    });

    audio.join();
}

/** The module as the case has it: resumed with the case's block size, and
    suspended again for the while-suspended case. */
inline void prepareForVst2AudioCase (vst2::Plugin& plugin, const Vst2AudioCase& c)
{
    plugin.setBlockSize (c.declaredBlockSize);
    plugin.resume();

    if (c.suspended)
        plugin.suspend();
}

} // namespace testsupport
