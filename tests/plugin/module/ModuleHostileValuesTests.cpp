// SPDX-License-Identifier: GPL-3.0-or-later

// What a host reads back after values no control can make: a hand-edited or
// corrupt chunk, or a host value outside 0..1. The host always reads a
// normalized value in 0..1 and a display text it can show, a later save
// writes nothing that no instance restores, and the audio stays finite.

#include "ModulePath.h"
#include "Vst2Host.h"

#include "tests/support/StateChunkBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace moduletests
{

using namespace vst2;

namespace
{
    constexpr int numFilterParameters = 3;

    // The values a plug-in holds before each case, so that "unchanged" shows.
    constexpr float before[numFilterParameters] = { 0.25f, 0.5f, 0.75f };

    using testsupport::stateChunkBytes;

    std::string lowerCase (std::string text)
    {
        std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
        return text;
    }

    size_t longestDigitRun (const std::string& text)
    {
        size_t longest = 0, run = 0;

        for (const char c : text)
        {
            run = std::isdigit ((unsigned char) c) ? run + 1 : 0;
            longest = std::max (longest, run);
        }

        return longest;
    }

    std::unique_ptr<Plugin> pluginAtTheValuesBefore()
    {
        auto plugin = openModule();

        for (int i = 0; i < numFilterParameters; ++i)
            plugin->setParameter (i, before[i]);

        return plugin;
    }

    /** What the host reads must be something it can show and store. */
    void expectSoundReadBack (Plugin& plugin, const std::string& what)
    {
        for (int i = 0; i < plugin.numParameters(); ++i)
        {
            const auto value = plugin.getParameter (i);
            EXPECT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f) << what << ": parameter " << i << " reads " << value;

            const auto text = lowerCase (plugin.parameterDisplay (i));
            EXPECT_EQ (text.find ("nan"), std::string::npos) << what << ": " << text;
            EXPECT_EQ (text.find ("inf"), std::string::npos) << what << ": " << text;
            EXPECT_LE (longestDigitRun (text), 6u) << what << ": " << text;
        }

        // A save holds only numbers that a restore takes back.
        const auto chunk = plugin.getChunk();
        const auto saved = lowerCase (std::string (chunk.begin(), chunk.end()));

        for (const auto* notFinite : { "=\"inf", "=\"-inf", "=\"nan", "=\"-nan" })
            EXPECT_EQ (saved.find (notFinite), std::string::npos) << what << ": " << saved;
    }

    /** Noise through the plug-in: the output stays finite and within reach of the input. */
    void expectBoundedAudio (Plugin& plugin, const std::string& what)
    {
        plugin.resume();
        std::vector<float> left (blockSize), right (blockSize);
        float peak = 0.0f;
        bool finite = true;
        unsigned seed = 1;

        for (int block = 0; block < 64; ++block)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                left[(size_t) i] = right[(size_t) i] = (float) (seed >> 8) / 16777216.0f - 0.5f;
            }

            float* channels[] = { left.data(), right.data() };
            plugin.processReplacing (channels, channels, blockSize);

            for (auto s : left)
            {
                finite = finite && std::isfinite (s);
                peak = std::max (peak, std::abs (s));
            }
        }

        plugin.suspend();
        EXPECT_TRUE (finite) << what;
        EXPECT_LT (peak, 16.0f) << what;
    }
}

//==============================================================================
struct HostileChunkCase
{
    const char* what;
    std::string attributes;
    float expected[numFilterParameters]; // what the host reads afterwards; < 0: unchanged
};

void PrintTo (const HostileChunkCase& c, std::ostream* os) { *os << c.what; }

class ModuleHostileChunk : public testing::TestWithParam<HostileChunkCase>
{};

// Out-of-range numbers stay in the model and in the chunk, and read back as
// the nearest end of the range, with that end's text; text that is no whole
// number changes nothing.
TEST_P (ModuleHostileChunk, ReadsBackWithinTheRange)
{
    const auto& c = GetParam();
    auto plugin = pluginAtTheValuesBefore();
    plugin->setChunk (stateChunkBytes ("<Brisvantolumen " + c.attributes + "/>"));

    expectSoundReadBack (*plugin, c.what);

    for (int i = 0; i < numFilterParameters; ++i)
    {
        const auto expected = c.expected[i] < 0.0f ? before[i] : c.expected[i];
        EXPECT_EQ (plugin->getParameter (i), expected) << c.what << ": parameter " << i;

        // The text is that of a host value at the same place.
        auto reference = openModule();
        reference->setParameter (i, expected);
        EXPECT_EQ (plugin->parameterDisplay (i), reference->parameterDisplay (i)) << c.what << ": parameter " << i;
    }

    expectBoundedAudio (*plugin, c.what);
}

INSTANTIATE_TEST_SUITE_P (Chunks, ModuleHostileChunk, testing::Values (HostileChunkCase { "far below", "Frequency=\"-1e308\" Resonance=\"-1\" ValleySize=\"-50\"", { 0.0f, 0.0f, 0.0f } }, HostileChunkCase { "far above", "Frequency=\"1e308\" Resonance=\"1e308\" ValleySize=\"1e308\"", { 1.0f, 1.0f, 1.0f } }, HostileChunkCase { "zero", "Frequency=\"0\" Resonance=\"0\" ValleySize=\"0\"", { 0.0f, 0.0f, 0.0f } }, HostileChunkCase { "just outside", "Frequency=\"2000\" Resonance=\"1.5\" ValleySize=\"150\"", { 1.0f, 1.0f, 1.0f } }, HostileChunkCase { "below zero", "Frequency=\"-400\" Resonance=\"-0\" ValleySize=\"-0.001\"", { 0.0f, 0.0f, 0.0f } }, HostileChunkCase { "no numbers", "Frequency=\"abc\" Resonance=\"\" ValleySize=\"1,5\"", { -1.0f, -1.0f, -1.0f } }, HostileChunkCase { "cut off", "Frequency=\"7e\" Resonance=\"1.2e-\" ValleySize=\"-\"", { -1.0f, -1.0f, -1.0f } }, HostileChunkCase { "not finite", "Frequency=\"inf\" Resonance=\"nan\" ValleySize=\"-infinity\"", { -1.0f, -1.0f, -1.0f } }, HostileChunkCase { "overflow", "Frequency=\"1e400\" Resonance=\"-1e999\" ValleySize=\"50\"", { -1.0f, -1.0f, 0.5f } }),
                          [] (const testing::TestParamInfo<HostileChunkCase>& test) {
                              std::string name = test.param.what;
                              std::replace_if (
                                  name.begin(), name.end(), [] (char ch) { return ! std::isalnum ((unsigned char) ch); }, '_');
                              return name;
                          });

// A number out of range is kept as the chunk said: saved again, it reads the same.
TEST (ModuleHostileChunk, OutOfRangeNumbersSurviveASave)
{
    auto plugin = openModule();
    plugin->setChunk (stateChunkBytes ("<Brisvantolumen Frequency=\"2000\" Resonance=\"-1\" ValleySize=\"150\"/>"));
    const auto chunk = plugin->getChunk();
    EXPECT_EQ (std::string (chunk.begin() + 8, chunk.end() - 1),
               "<Brisvantolumen Frequency=\"2000\" Resonance=\"-1\" ValleySize=\"150\"/>");
}

//==============================================================================
// A host's value beyond 0..1 is held to the nearest end before it is
// scheduled, while playing as when stopped; NaN changes nothing.
TEST (ModuleHostValues, BeyondTheRangeAreHeldToIt)
{
    struct Case
    {
        float host;
        float expected;
    }; // expected < 0: unchanged
    const Case cases[] = { { 1000.0f, 1.0f }, { -1.0f, 0.0f }, { 2.0f, 1.0f }, { std::numeric_limits<float>::quiet_NaN(), -1.0f } };

    for (const bool playing : { false, true })
    {
        for (const auto& c : cases)
        {
            const auto what = std::to_string (c.host) + (playing ? " while playing" : " while stopped");
            auto plugin = pluginAtTheValuesBefore();

            if (playing)
                plugin->resume();

            for (int i = 0; i < numFilterParameters; ++i)
                plugin->setParameter (i, c.host);

            if (playing)
            {
                std::vector<float> left (blockSize), right (blockSize);
                float* channels[] = { left.data(), right.data() };
                plugin->processReplacing (channels, channels, blockSize);
                plugin->suspend();
            }

            for (int i = 0; i < numFilterParameters; ++i)
            {
                const auto expected = c.expected < 0.0f ? before[i] : c.expected;
                EXPECT_EQ (plugin->getParameter (i), expected) << what << ": parameter " << i;

                auto reference = openModule();
                reference->setParameter (i, expected);
                EXPECT_EQ (plugin->parameterDisplay (i), reference->parameterDisplay (i)) << what << ": parameter " << i;
            }

            expectSoundReadBack (*plugin, what);
            expectBoundedAudio (*plugin, what);

            // What the chunk holds restores in a fresh instance to the same values.
            auto copy = openModule();
            copy->setChunk (plugin->getChunk());

            for (int i = 0; i < numFilterParameters; ++i)
                EXPECT_EQ (copy->getParameter (i), plugin->getParameter (i)) << what << ": parameter " << i;
        }
    }
}

} // namespace moduletests
