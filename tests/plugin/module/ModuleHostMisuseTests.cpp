// SPDX-License-Identifier: GPL-3.0-or-later

// Hosts that break the rules a little, and audio that is not what a filter
// expects, through the raw host: nothing crashes, nothing overflows, and the
// module gives a sound answer.

#include "ModulePath.h"
#include "Vst2Host.h"
#include "tests/support/Samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace moduletests
{

using namespace vst2;

namespace
{
    constexpr float midValley = 0.5f;

    std::vector<float> noise (int numSamples, unsigned seed) { return testsupport::noise ((size_t) numSamples, seed, 0.5f); }

    /** How a host lays out the channel buffers it hands over. */
    enum class Layout
    {
        separate, // inputs and outputs in their own buffers
        inPlace, // each channel's output is its input
        oneBuffer // every input and output is the same buffer
    };

    const char* nameOf (Layout layout)
    {
        switch (layout)
        {
            case Layout::separate: return "separate buffers";
            case Layout::inPlace: return "in place";
            case Layout::oneBuffer: return "one buffer for all";
        }

        return "";
    }

    /** Stereo audio in a layout, processed in blocks of the given lengths. */
    struct Audio
    {
        Audio (Layout l, int numSamples, unsigned seed)
            : layout (l),
              left (noise (numSamples, seed)),
              right (noise (numSamples, seed + 1)),
              outLeft (left.size()),
              outRight (right.size())
        {
        }

        void process (Plugin& plugin, int start, int numSamples)
        {
            float* in[2] = { left.data() + start, right.data() + start };
            float* out[2] = { outLeft.data() + start, outRight.data() + start };

            if (layout == Layout::inPlace)
                std::copy (in, in + 2, out);

            if (layout == Layout::oneBuffer)
                in[1] = out[0] = out[1] = in[0];

            plugin.processReplacing (in, out, numSamples);
        }

        /** What the host reads back: the output buffers. */
        std::vector<std::vector<float>> output() const
        {
            switch (layout)
            {
                case Layout::separate: return { outLeft, outRight };
                case Layout::inPlace: return { left, right };
                case Layout::oneBuffer: return { left };
            }

            return {};
        }

        Layout layout;
        std::vector<float> left, right, outLeft, outRight;
    };

    std::unique_ptr<Plugin> playingModule (int declaredBlockSize)
    {
        auto plugin = openModule();
        plugin->setBlockSize (declaredBlockSize);
        plugin->setParameter (1, 0.0f); // the lowest Resonance rings longest
        plugin->setParameter (2, midValley);
        plugin->resume();
        return plugin;
    }
}

//==============================================================================
// Processing after effMainsChanged 0 passes the audio through unfiltered, as a
// bypassed effect would, and filtering comes back with the next resume.
TEST (ModuleHostMisuse, ProcessingWhileSuspendedPassesAudioThrough)
{
    for (const auto layout : { Layout::separate, Layout::inPlace, Layout::oneBuffer })
    {
        for (const bool processedBefore : { true, false })
        {
            SCOPED_TRACE (testing::Message() << nameOf (layout) << (processedBefore ? ", after processing" : ", before processing"));
            auto plugin = playingModule (256);

            if (processedBefore)
            {
                Audio warmUp (layout, 256, 1);
                warmUp.process (*plugin, 0, 256);
            }

            plugin->suspend();

            Audio suspended (layout, 256, 3);
            const auto input = std::vector<std::vector<float>> { suspended.left, suspended.right };
            suspended.process (*plugin, 0, 256);
            suspended.process (*plugin, 0, 256);

            const auto output = suspended.output();
            EXPECT_EQ (output[0], input[0]);

            if (layout != Layout::oneBuffer)
            {
                EXPECT_EQ (output[1], input[1]);
            }

            // Resumed, it filters again from silence, as a fresh effect does.
            plugin->resume();
            auto fresh = playingModule (256);
            Audio resumed (layout, 256, 5), expected (layout, 256, 5);
            resumed.process (*plugin, 0, 256);
            expected.process (*fresh, 0, 256);
            EXPECT_EQ (resumed.output(), expected.output());
            EXPECT_NE (resumed.output()[0], input[0]);
        }
    }
}

// A block longer than the declared block size gives exactly what blocks of the
// declared size give, whatever the layout; under ASan, no buffer overflows.
TEST (ModuleHostMisuse, BlocksLongerThanDeclaredAreProcessedInPieces)
{
    constexpr int declared = 64;

    for (const auto layout : { Layout::separate, Layout::inPlace, Layout::oneBuffer })
    {
        for (const int length : { 65, 129, 1000, 4096 + 7 })
        {
            SCOPED_TRACE (testing::Message() << nameOf (layout) << ", " << length << " frames");
            auto plugin = playingModule (declared);
            auto reference = playingModule (declared);
            Audio longBlock (layout, length, 7), shortBlocks (layout, length, 7);

            longBlock.process (*plugin, 0, length);

            for (int start = 0; start < length; start += declared)
                shortBlocks.process (*reference, start, std::min (declared, length - start));

            EXPECT_EQ (longBlock.output(), shortBlocks.output());
        }
    }
}

// A host that raises the block size while running (it may only while
// suspended) still gets no overflow: JUCE's buffers keep their old size.
TEST (ModuleHostMisuse, BlockSizeRaisedWhileRunning)
{
    auto plugin = playingModule (64);
    auto reference = playingModule (64);
    Audio first (Layout::oneBuffer, 64, 13), firstReference (Layout::oneBuffer, 64, 13);
    first.process (*plugin, 0, 64);
    firstReference.process (*reference, 0, 64);

    plugin->setBlockSize (512);
    Audio raised (Layout::oneBuffer, 512, 15), expected (Layout::oneBuffer, 512, 15);
    raised.process (*plugin, 0, 512);

    for (int start = 0; start < 512; start += 64)
        expected.process (*reference, start, 64);

    EXPECT_EQ (raised.output(), expected.output());
}

//==============================================================================
// A bad sample from upstream costs at most the rest of its block; after loud
// audio, silence comes out as exact zeros.
TEST (ModuleAudio, BadSampleAndSilence)
{
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::max() };

    for (const auto bad : badValues)
    {
        SCOPED_TRACE (bad);
        auto plugin = playingModule (256);
        Audio audio (Layout::inPlace, 256 * 3, 9);
        audio.left[10] = audio.right[200] = bad;

        for (int start = 0; start < 256 * 3; start += 256)
            audio.process (*plugin, start, 256);

        for (const auto& channel : audio.output())
            EXPECT_TRUE (std::all_of (channel.begin() + 256, channel.end(), [] (float y) { return std::isfinite (y); }));
    }

    auto plugin = playingModule (512);
    Audio loud (Layout::inPlace, 44100, 11);

    for (int start = 0; start + 512 <= 44100; start += 512)
        loud.process (*plugin, start, 512);

    std::vector<float> left (512), right (512);
    float* channels[] = { left.data(), right.data() };
    int silentBlocks = 0;

    for (int block = 0; block < 2 * 44100 / 512; ++block)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        plugin->processReplacing (channels, channels, 512);
        const auto silent = [] (const std::vector<float>& c) { return std::all_of (c.begin(), c.end(), [] (float y) { return y == 0.0f; }); };
        silentBlocks = silent (left) && silent (right) ? silentBlocks + 1 : 0;
    }

    EXPECT_GT (silentBlocks, 44100 / 512) << "a second of silence out of two came out as exact zeros";
}

} // namespace moduletests
