// SPDX-License-Identifier: GPL-3.0-or-later

// The module's audio and state as a host sees them: the state chunk through
// effGetChunk / effSetChunk, and its filtering against the kernel's own.

#include "ModulePath.h"
#include "Vst2Host.h"
#include "tests/support/Samples.h"

#include "parameters/FloatParameter.h"
#include "parameters/FrequencyParameter.h"
#include "plugin/dsp/ValleyFilterKernel.h"
#include "plugin/dsp/ValleyParameter.h"
#include "tests/support/StateChunkBytes.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace moduletests
{

using namespace vst2;

namespace
{

    using testsupport::stateChunkBytes;

    std::vector<float> noise (size_t numSamples, unsigned seed) { return testsupport::noise ((size_t) numSamples, seed, 0.5f); }
}

//==============================================================================
TEST (ModuleState, DefaultChunkByteForByte)
{
    // A fresh effect is left untouched, so the attributes must show its defaults, in this order
    // and number format.
    auto plugin = openModule();
    const std::string xml = "<Brisvantolumen Frequency=\"400\" Resonance=\"1\" ValleySize=\"0\"/>";
    // The text is 62 bytes; a chunk adds 8 bytes in front and 1 behind, which gives the 71 checked
    // below.
    ASSERT_EQ (xml.size(), 0x3Eu);

    const auto chunk = plugin->getChunk();
    EXPECT_EQ (chunk.size(), 71u);
    EXPECT_EQ (chunk, stateChunkBytes (xml));
    EXPECT_EQ (plugin->getChunk (true), chunk) << "the current program's chunk is the same bytes";
}

struct ChunkRestoreCase
{
    const char* what;
    std::string xml;
    // Resonance runs from 0.1 to the square root of 2, so a stored 1 reads as (1 - 0.1) / (1.41421
    // - 0.1) = 0.6848202.
    float frequency, resonance, valleySize; // normalized, as the host reads them afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; without it a failing case prints as raw bytes.
void PrintTo (const ChunkRestoreCase& c, std::ostream* os) { *os << c.what; }

class ModuleStateRestore : public testing::TestWithParam<ChunkRestoreCase>
{};

TEST_P (ModuleStateRestore, ThroughTheDispatcher)
{
    const auto& c = GetParam();
    auto plugin = openModule();
    // The effect is fresh, so anything the chunk does not set must still read as its default.
    plugin->setChunk (stateChunkBytes (c.xml));

    // The expected values are rounded decimals, hence a tolerance instead of exact equality.
    EXPECT_NEAR (plugin->getParameter (0), c.frequency, 1.0e-6f) << c.what;
    EXPECT_NEAR (plugin->getParameter (1), c.resonance, 1.0e-6f) << c.what;
    EXPECT_NEAR (plugin->getParameter (2), c.valleySize, 1.0e-6f) << c.what;
}

// A missing attribute leaves the default, and the case of tag and attribute names does not matter.
// With a foreign tag or plain text, the 25 must not arrive and Valley Size stays 0.
INSTANTIATE_TEST_SUITE_P (Chunks, ModuleStateRestore, testing::Values (ChunkRestoreCase { "valley size 50", "<Brisvantolumen Frequency=\"400\" Resonance=\"1\" ValleySize=\"50\"/>", 0.0f, 0.6848202f, 0.5f }, ChunkRestoreCase { "FREQUENCY spelling", "<Brisvantolumen FREQUENCY=\"1400\"/>", 1.0f, 0.6848202f, 0.0f }, ChunkRestoreCase { "tag in lower case", "<brisvantolumen ValleySize=\"25\"/>", 0.0f, 0.6848202f, 0.25f }, ChunkRestoreCase { "another plug-in's tag", "<Other ValleySize=\"25\"/>", 0.0f, 0.6848202f, 0.0f }, ChunkRestoreCase { "not XML", "Brisvantolumen ValleySize=25", 0.0f, 0.6848202f, 0.0f }),
                          testsupport::NamedAfterWhat());

TEST (ModuleState, RoundTripBetweenTwoEffects)
{
    auto source = openModule();
    // None of the three values is a default, so a restore that did nothing would fail.
    source->setParameter (0, 0.3f);
    source->setParameter (1, 0.9f);
    source->setParameter (2, 0.7f);
    const auto chunk = source->getChunk();

    auto target = openModule();
    target->setChunk (chunk);

    for (int index = 0; index < 3; ++index)
        EXPECT_EQ (target->getParameter (index), source->getParameter (index)) << index;

    // Saving again must give the same bytes, so repeated saves and loads cannot drift.
    EXPECT_EQ (target->getChunk(), chunk);
}

// A chunk may set the Version text; its display must still fit the host's
// 24-byte buffer, cut between characters, never inside one.
struct LongTextCase
{
    const char* what;
    std::string character; // UTF-8
    int repeats;
    // The most whole characters that fit in 23 bytes, as the terminator takes the last of the 24.
    // With three-byte characters 7 take 21 bytes; an eighth would fill all 24 and leave no room
    // for the terminator.
    int charactersShown;
};

void PrintTo (const LongTextCase& c, std::ostream* os) { *os << c.what; }

class ModuleLongText : public testing::TestWithParam<LongTextCase>
{};

TEST_P (ModuleLongText, DisplayIsCutBetweenCharacters)
{
    const auto& c = GetParam();
    std::string text, shown;

    for (int i = 0; i < c.repeats; ++i)
        text += c.character;

    for (int i = 0; i < c.charactersShown; ++i)
        shown += c.character;

    auto plugin = openModule();
    plugin->setChunk (stateChunkBytes ("<Brisvantolumen Version=\"" + text + "\"/>"));

    constexpr size_t bufferSize = 24, guardSize = 16;
    // The bytes after the first 24 are a guard: a write past the host's buffer changes the filler
    // and fails the last check.
    std::vector<char> buffer (bufferSize + guardSize, '\x7f');
    plugin->dispatch (effGetParamDisplay, 3, 0, buffer.data());

    EXPECT_EQ (std::string (buffer.data()), shown);
    EXPECT_TRUE (std::all_of (buffer.begin() + bufferSize, buffer.end(), [] (char b) { return b == '\x7f'; }));
}

INSTANTIATE_TEST_SUITE_P (Chunks, ModuleLongText, testing::Values (LongTextCase { "ascii", "v", 40, 23 }, LongTextCase { "two-byte characters", "\xc3\x84", 20, 11 }, LongTextCase { "three-byte characters", "\xe2\x82\xac", 20, 7 }, LongTextCase { "four-byte characters", "\xf0\x9f\x8e\xb5", 20, 5 }),
                          testsupport::NamedAfterWhat());

TEST (ModuleState, TruncatedAndOversizedChunksAreHarmless)
{
    auto plugin = openModule();
    const auto good = stateChunkBytes ("<Brisvantolumen ValleySize=\"50\"/>");

    // Tries every strict prefix, from no bytes to one short of complete, on the same effect, so
    // each call also meets whatever the earlier ones left.
    for (size_t size = 0; size < good.size(); ++size)
        plugin->setChunk (good.data(), size);

    // A length field claiming far more text than the host handed over.
    auto lying = good;
    // The length is a little-endian 32-bit number in bytes 4 to 7. Setting its top byte claims
    // over two billion bytes, yet keeps it positive as a signed int.
    lying[7] = 0x7f;
    plugin->setChunk (lying);

    // Only a finite reading is required; which value the damaged chunks leave is not pinned down.
    EXPECT_TRUE (std::isfinite (plugin->getParameter (2)));
}

//==============================================================================
// The module's output must be the kernel's, bit for bit, for the same
// parameter values, sample rate and blocks.
struct FilterCase
{
    const char* what;
    float frequency, resonance, valleySize; // normalized, as a host sets them
};

void PrintTo (const FilterCase& c, std::ostream* os) { *os << c.what; }

class ModuleFiltering : public testing::TestWithParam<FilterCase>
{};

TEST_P (ModuleFiltering, EqualsTheKernelBitForBit)
{
    const auto& c = GetParam();
    constexpr int numBlocks = 8;
    // Different seeds keep the channels apart, so swapped or duplicated channels show up.
    const auto left = noise (blockSize * numBlocks, 1), right = noise (blockSize * numBlocks, 2);

    auto plugin = openModule();
    plugin->setParameter (0, c.frequency);
    plugin->setParameter (1, c.resonance);
    plugin->setParameter (2, c.valleySize);
    plugin->resume();

    marovel::FrequencyParameter frequency ("Frequency", 400.0, 1400.0, 400.0);
    // The bounds are floats widened to double. Writing 0.1 directly would move the lower bound
    // slightly, and the mapped value might then no longer match the module's to the last bit.
    marovel::FloatParameter resonance ("Resonance", double (0.1f), double (std::sqrt (2.0f)), 1.0);
    ValleyParameter valleySize ("Valley Size");
    frequency.setNormalizedValue (double (c.frequency));
    resonance.setNormalizedValue (double (c.resonance));
    valleySize.setNormalizedValue (double (c.valleySize));

    ValleyFilterKernel kernel (frequency, resonance, valleySize);
    // Coefficients come from the parameter values, so this follows the setters, and it needs the
    // rate openModule gave the module.
    kernel.recalculateCoefficients (sampleRate);
    kernel.reset();

    // Both sides filter in place, so each gets copies and the untouched input remains for the last
    // check.
    auto moduleLeft = left, moduleRight = right;
    auto kernelLeft = left, kernelRight = right;

    for (int block = 0; block < numBlocks; ++block)
    {
        const auto offset = (size_t) (block * blockSize);
        float* moduleChannels[] = { moduleLeft.data() + offset, moduleRight.data() + offset };
        float* kernelChannels[] = { kernelLeft.data() + offset, kernelRight.data() + offset };
        plugin->processReplacing (moduleChannels, moduleChannels, blockSize);
        kernel.process (kernelChannels, 2, blockSize);
    }

    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 count as different.
    EXPECT_EQ (std::memcmp (moduleLeft.data(), kernelLeft.data(), moduleLeft.size() * sizeof (float)), 0) << c.what;
    EXPECT_EQ (std::memcmp (moduleRight.data(), kernelRight.data(), moduleRight.size() * sizeof (float)), 0) << c.what;
    // Without this, a module and a kernel that both did nothing would pass.
    EXPECT_NE (std::memcmp (moduleLeft.data(), left.data(), left.size() * sizeof (float)), 0) << "the input passed unfiltered";
}

// The values are normalized: Resonance 0 means 0.1 and 1 means the square root of 2, so the last
// two rows sit at the ends of its range.
INSTANTIATE_TEST_SUITE_P (Kernel, ModuleFiltering, testing::Values (FilterCase { "mid valley", 0.5f, 0.6848202f, 0.5f }, FilterCase { "narrow valley, low resonance", 0.0f, 0.0f, 0.1f }, FilterCase { "wide valley, high resonance", 1.0f, 1.0f, 1.0f }),
                          testsupport::NamedAfterWhat());

} // namespace moduletests
