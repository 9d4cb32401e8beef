// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/TestPlugins.h"

#include "plugin/BrisvantolumenAudioProcessor.h"
#include "plugin/dsp/ValleyParameter.h"

#include "plugin-base/StateChunk.h"

#include "parameters/BlobParameter.h"
#include "parameters/FloatParameter.h"
#include "parameters/IntegerParameter.h"
#include "parameters/StringParameter.h"
#include "parameters/VoidParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <atomic>
#include <random>
#include <thread>

using marovel::StateChunk::formatNumber;
using marovel::StateChunk::parseNumber;

namespace
{
// Hands the two numbers to the shared comparison as arrays of one element. The operator == would
// not do for the round trips: it accepts 0.0 in place of -0.0, and it never accepts NaN.
bool sameBits (double a, double b)
{
    return testsupport::sameBits (&a, &b, 1);
}

// Takes the JUCE base class, so that the real processor and the small TestPlugin are saved the
// same way.
juce::MemoryBlock save (juce::AudioProcessor& plugin)
{
    juce::MemoryBlock chunk;
    plugin.getStateInformation (chunk);
    return chunk;
}

// Copies the chunk into a vector of exactly its size, which tests can then cut, alter and pass to
// restore().
std::vector<char> bytesOf (const juce::MemoryBlock& block)
{
    auto* p = static_cast<const char*> (block.getData());
    return std::vector<char> (p, p + block.getSize());
}

struct ProcessorState
{
    double frequency, resonance, valleyPosition;
    std::string version;
};

// Reads the values the filter works with, not the host's 0 to 1 scale, so that a restored
// frequency beyond the range, such as 2000, can be seen as it is.
ProcessorState stateOf (BrisvantolumenAudioProcessor& p)
{
    return { p.frequency->value(), p.resonance->value(), p.valleySize->position(), p.parameters[3]->displayText() };
}

// What a new processor holds before anything is restored. Chunks that must be ignored are checked
// against it, and the case tables borrow its version text.
const ProcessorState defaults { 400.0, 1.0, 0.0, "Brisvantolumen version 2.0.0" };

// Compares the numbers by their bits, so a value that is merely close fails. All four checks run
// even when one fails, and the label tells which case it was.
void expectState (BrisvantolumenAudioProcessor& p, const ProcessorState& expected, const std::string& label)
{
    const auto s = stateOf (p);
    EXPECT_TRUE (sameBits (s.frequency, expected.frequency)) << label << ": frequency " << s.frequency;
    EXPECT_TRUE (sameBits (s.resonance, expected.resonance)) << label << ": resonance " << s.resonance;
    EXPECT_TRUE (sameBits (s.valleyPosition, expected.valleyPosition)) << label << ": valley " << s.valleyPosition;
    EXPECT_EQ (s.version, expected.version) << label;
}
}

//==============================================================================
TEST (ChunkNumbers, AreWrittenInGeneralNotationWithoutTrailingZeros)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // The texts are those of printf's %.20g: up to 20 significant digits, with trailing zeros
    // dropped. That is more than a double needs to be read back exactly, and it is why 0.1 shows
    // its tail. The exponent form starts once 20 digits no longer reach the units, as with 1e21.
    const Case cases[] = {
        { 400.0, "400" },
        { 1.0, "1" },
        { 0.5, "0.5" },
        { 0.0, "0" },
        { 50.0, "50" },
        { -5.0, "-5" },
        { 2000.0, "2000" },
        { 0.25, "0.25" },
        { double (0.1f), "0.10000000149011611938" },
        { 0.1, "0.10000000000000000555" },
        { 1e21, "1e+21" },
        { 1e308, "1.000000000000000011e+308" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatNumber (c.value), c.text);
}

TEST (ChunkNumbers, ReadBackBitForBit)
{
    // Picked by hand: the bounds and defaults of the parameters, numbers with long fractions, the
    // smallest and largest doubles, and -0.0, which only a comparison of bits can tell from 0.0.
    std::vector<double> values { 0.6848202, 0.68482020158911, double (std::sqrt (2.0f)), double (0.1f),
                                 400.0, 1400.0, 748.33147735478832, 1.0 / 3.0, 0.05, 0.00030718432901023497,
                                 0.0081023143210331109, std::numeric_limits<double>::min(),
                                 std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                                 -0.0, -123.456 };

    // Every decade from 1e-7 to 1e7: JUCE's own reader keeps too few digits
    // for some of these (between 1e-4 and 0.1).
    std::mt19937_64 random (7);

    for (double decade = 1e-7; decade < 1e7; decade *= 10.0)
    {
        std::uniform_real_distribution<double> within (decade, decade * 10.0);

        // The generator has a fixed seed, so a number that fails once fails in every run.
        for (int i = 0; i < 2000; ++i)
            values.push_back (within (random));
    }

    int failures = 0;

    for (auto v : values)
    {
        const auto text = formatNumber (v);

        // The counter goes up only on a mismatch, because && skips it otherwise. The first nine
        // bad texts are printed and the rest only counted, which keeps a broken reader from
        // flooding the log.
        if (! sameBits (parseNumber (juce::String (text)), v) && ++failures < 10)
            ADD_FAILURE() << text;
    }

    EXPECT_EQ (failures, 0);
}

// A number attribute reads only when its text is one whole number; anything
// else is NaN, which the restore ignores like the non-finite numbers.
TEST (ChunkNumbers, ReadOnlyWholeNumbers)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double none = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        const char* text;
        double expected;
    };
    // Space around the number is allowed, but anything else left over spoils the whole text:
    // "12abc" is not 12, and "0x10" is not 16 as strtod would read it. Numbers too large become
    // infinity and those too small become 0. An exponent without digits is refused outright, so
    // "5e+" does not count as 5.
    const Case cases[] = {
        { "  7.5", 7.5 },
        { "\t\n3", 3.0 },
        { "7.5 ", 7.5 },
        { "+3", 3.0 },
        { "-5", -5.0 },
        { "1e3", 1000.0 },
        { "1E-2", 0.01 },
        { ".5", 0.5 },
        { "5.", 5.0 },
        { "1e308", 1e308 },
        { "1e400", inf },
        { "-1e400", -inf },
        { "1e-400", 0.0 },
        { "1000000000000000000000000000000000000000", 1e39 },
        { "0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
          "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
          "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
          "00000000000000000000000000000000000000000001",
          0.0 },
        { "inf", inf },
        { "-INF", -inf },
        { "infinity", inf },
        // Not a number, or not only one.
        { "", none },
        { " ", none },
        { "abc", none },
        { "12abc", none },
        { "1,5", none },
        { "0x10", none },
        { "--5", none },
        { "-.e5", none },
        { "-", none },
        { ".", none },
        { "1 2", none },
        { "infinit", none },
        { "nan", none },
        { " -NaN", none },
        // Cut off within the number.
        { "1e", none },
        { "5e+", none },
        { "4.5E-", none },
    };

    for (const auto& c : cases)
    {
        const auto value = parseNumber (c.text);

        // NaN is not equal even to itself, so these cases need a check of their own.
        if (std::isnan (c.expected))
            EXPECT_TRUE (std::isnan (value)) << '"' << c.text << "\" reads " << value;
        else
            EXPECT_EQ (value, c.expected) << '"' << c.text << '"';
    }
}

//==============================================================================
class ProcessorChunk : public ::testing::Test
{
protected:
    BrisvantolumenAudioProcessor processor;
};

TEST_F (ProcessorChunk, DefaultsGiveTheSeventyOneByteChunk)
{
    const auto chunk = save (processor);
    const std::string text = "<Brisvantolumen Frequency=\"400\" Resonance=\"1\" ValleySize=\"0\"/>";

    // The two sizes belong together: 8 bytes of header, 62 of text and 1 closing zero make 71.
    ASSERT_EQ (text.size(), 62u);
    ASSERT_EQ (chunk.getSize(), 71u);

    auto* bytes = static_cast<const unsigned char*> (chunk.getData());
    // The last four bytes hold the length of the text with the lowest byte first: 0x3E is 62. The
    // closing zero at byte 70 is not counted in it.
    const unsigned char header[] = { 0x56, 0x43, 0x32, 0x21, 0x3E, 0x00, 0x00, 0x00 };
    EXPECT_EQ (std::memcmp (bytes, header, 8), 0);
    EXPECT_EQ (chunkText (chunk), text);
    EXPECT_EQ (bytes[70], 0);
}

TEST_F (ProcessorChunk, RoundTripsThroughAFreshProcessor)
{
    processor.setParameter (0, 0.6f);
    processor.setParameter (1, 0.2f);
    // A plain position, not a value from 0 to 1 as in the two calls above. Being a whole number,
    // it can be looked for in the text as it stands.
    processor.parameters.set (size_t (2), 50.0, nullptr);

    const auto chunk = save (processor);
    EXPECT_NE (chunkText (chunk).find ("ValleySize=\"50\""), std::string::npos) << chunkText (chunk);

    // A second processor that still has its defaults, so a value missing from the chunk would show
    // as a difference.
    BrisvantolumenAudioProcessor restored;
    restore (restored, bytesOf (chunk));
    expectState (restored, stateOf (processor), "round trip");
    EXPECT_EQ (restored.valleySize->position(), 50.0);
}

TEST_F (ProcessorChunk, RestoresWhatTheChunkSays)
{
    struct Case
    {
        const char* label;
        // A std::string rather than a C string, because one case has a zero byte inside and states
        // its length of 36; a plain literal would end at that byte.
        std::string text;
        ProcessorState expected;
    };
    // Tag and attribute names match in any case, attributes that are absent leave the default, and
    // numbers outside the range are kept without clamping. The non-ASCII literals are split before
    // the "e", since a hex escape would otherwise take that letter as another digit.
    const Case cases[] = {
        { "upper-case attribute", "<Brisvantolumen FREQUENCY=\"1000\"/>", { 1000.0, 1.0, 0.0, defaults.version } },
        { "lower-case tag", "<brisvantolumen Frequency=\"500\"/>", { 500.0, 1.0, 0.0, defaults.version } },
        { "only Resonance", "<Brisvantolumen Resonance=\"0.5\"/>", { 400.0, 0.5, 0.0, defaults.version } },
        { "beyond the maximum", "<Brisvantolumen Frequency=\"2000\"/>", { 2000.0, 1.0, 0.0, defaults.version } },
        { "below the minimum", "<Brisvantolumen ValleySize=\"-5\"/>", { 400.0, 1.0, -5.0, defaults.version } },
        { "huge but finite", "<Brisvantolumen Frequency=\"1e308\"/>", { 1e308, 1.0, 0.0, defaults.version } },
        // Text that is no whole number leaves the parameter as it was.
        { "text that is no number", "<Brisvantolumen Resonance=\"soft\" Frequency=\"\" ValleySize=\"1,5\"/>", { 400.0, 1.0, 0.0, defaults.version } },
        { "cut off in the exponent", "<Brisvantolumen Frequency=\"5e+\" Resonance=\"0.5\"/>", { 400.0, 0.5, 0.0, defaults.version } },
        { "first of two spellings", "<Brisvantolumen Frequency=\"600\" frequency=\"700\"/>", { 600.0, 1.0, 0.0, defaults.version } },
        { "unknown attributes", "<Brisvantolumen Gain=\"3\" ValleySize=\"20\"/>", { 400.0, 1.0, 20.0, defaults.version } },
        { "version text", "<Brisvantolumen Version=\"other\"/>", { 400.0, 1.0, 0.0, "other" } },
        { "non-ASCII text", "<Brisvantolumen Version=\"Gr\xc3\xbc\xc3\x9f"
                            "e \xe2\x9c\x93\"/>",
          { 400.0, 1.0, 0.0, "Gr\xc3\xbc\xc3\x9f"
                             "e \xe2\x9c\x93" } },
        { "escaped text", "<Brisvantolumen Version=\"&lt;&amp;&#233;&#xE9;&QUOT;\"/>", { 400.0, 1.0, 0.0, "<&\xc3\xa9\xc3\xa9\"" } },
        { "children ignored", "<Brisvantolumen Frequency=\"800\"><x Frequency=\"900\"/></Brisvantolumen>", { 800.0, 1.0, 0.0, defaults.version } },
        { "unclosed element", "<Brisvantolumen Frequency=\"900\"", { 900.0, 1.0, 0.0, defaults.version } },
        { "text ends at a zero byte", std::string ("<Brisvantolumen Frequency=\"900\"/>\0<\xff", 36), { 900.0, 1.0, 0.0, defaults.version } },
        { "with a declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Brisvantolumen Frequency=\"1.0\"/>", { 1.0, 1.0, 0.0, defaults.version } },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case, so that nothing restored by one case can pass for the
        // result of the next.
        BrisvantolumenAudioProcessor p;
        restore (p, makeChunk (c.text));
        expectState (p, c.expected, c.label);
    }
}

TEST_F (ProcessorChunk, IgnoresBytesThatAreNotOurChunk)
{
    const std::string good = "<Brisvantolumen Frequency=\"900\"/>";
    std::string deep;

    // Five thousand elements opened and never closed. A reader that goes one call deeper per level
    // has to stop at a limit before the stack runs out.
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";

    std::string manyAttributes = "<Brisvantolumen";

    for (int i = 0; i < 5000; ++i)
        manyAttributes += " a" + std::to_string (i) + "=\"1\"";

    // The real attribute comes last, after five thousand fillers. A reader that merely skipped the
    // surplus would arrive here and set 900.
    manyAttributes += " Frequency=\"900\"/>";

    const auto goodChunk = makeChunk (good);
    auto wrongMagic = goodChunk;
    wrongMagic[0] = 'X';

    struct Case
    {
        const char* label;
        std::vector<char> bytes;
    };
    // Where a case carries a frequency of 900, a chunk taken by mistake shows as 900 instead of
    // 400. The second argument of makeChunk overrides the stated length: 20 ends the text at
    // "<Brisvantolumen Freq", before any value, and 0x80000000 is negative when read as a signed
    // 32-bit number.
    const std::vector<Case> cases = {
        { "empty", {} },
        { "header only", std::vector<char> (goodChunk.begin(), goodChunk.begin() + 8) },
        { "eight bytes and one", std::vector<char> (goodChunk.begin(), goodChunk.begin() + 9) },
        { "wrong magic", wrongMagic },
        { "length zero", makeChunk (good, 0) },
        { "negative length", makeChunk (good, 0x80000000LL) },
        { "length cuts the element", makeChunk (good, 20) },
        { "not XML", makeChunk ("Frequency=900") },
        { "other plug-in", makeChunk ("<Other Frequency=\"900\"/>") },
        { "a shorter tag", makeChunk ("<Brisvantolume Frequency=\"900\"/>") },
        { "deep nesting", makeChunk ("<Brisvantolumen Frequency=\"900\">" + deep) },
        { "entity declarations", makeChunk ("<!DOCTYPE b [<!ENTITY e \"&e;&e;\">]><Brisvantolumen Frequency=\"900\" Version=\"&e;\"/>") },
        { "too many attributes", makeChunk (manyAttributes) },
        { "bytes that are not UTF-8", makeChunk ("<Brisvantolumen Frequency=\"900\"><a b=\"1\">x\xff\xff\xff\xff") },
        { "a sequence cut off at the end", makeChunk ("<Brisvantolumen Frequency=\"900\"><a>\xe2\x9c") },
        { "a lead byte without followers", makeChunk ("<Brisvantolumen Version=\"\xc3\"/>") },
        { "instruction inside the element", makeChunk ("<Brisvantolumen Frequency=\"900\">x<?pi?>y</Brisvantolumen>") },
        { "second instruction", makeChunk ("<?xml version=\"1.0\"?><Brisvantolumen Frequency=\"900\"><?pi?>y</Brisvantolumen>") },
        { "hex reference cut off by the end", makeChunk ("<Brisvantolumen Frequency=\"900\"><c>&#x832") },
        { "unknown entity", makeChunk ("<Brisvantolumen Frequency=\"900\" Version=\"&foo;\"/>") },
        { "unknown entity holding markup", makeChunk ("<Brisvantolumen Frequency=\"900\">&<b>&#x;</Brisvantolumen>") },
        { "bare ampersand", makeChunk ("<Brisvantolumen Frequency=\"900\" Version=\"a & b\"/>") },
        { "character reference without digits", makeChunk ("<Brisvantolumen Frequency=\"900\" Version=\"&#;\"/>") },
        { "not a number", makeChunk ("<Brisvantolumen Frequency=\"nan\"/>") },
        { "infinite", makeChunk ("<Brisvantolumen Frequency=\"inf\" Resonance=\"-1e999\"/>") },
    };

    for (const auto& c : cases)
    {
        BrisvantolumenAudioProcessor p;
        // Passes the bytes straight in. For the empty case the size is 0 and data() may well be
        // null.
        p.setStateInformation (c.bytes.data(), int (c.bytes.size()));
        expectState (p, defaults, c.label);
    }
}

TEST_F (ProcessorChunk, SurvivesCutAndCorruptedBytes)
{
    // Moves the valley off its default, at which audio passes unchanged, so that the blocks below
    // start out with a filter that really works on the sound.
    processor.parameters.set (size_t (2), 50.0, nullptr);
    const auto chunk = bytesOf (save (processor));

    processor.prepareToPlay (48000.0, 256);
    std::mt19937 random (3);

    // Runs through each possible length, from no bytes at all to the whole chunk. The same
    // processor is used throughout, so each restore meets whatever state the previous one left.
    for (size_t cut = 0; cut <= chunk.size(); ++cut)
    {
        // Exactly sized, so that a read past the end is caught under ASan.
        std::vector<char> bytes (chunk.begin(), chunk.begin() + long (cut));

        // Replaces one byte behind the 8 bytes of header: with a cut of 12 the position is 8 plus
        // 0 to 3. The guard above also keeps the modulus from being zero.
        if (cut > 8)
            bytes[8 + random() % (cut - 8)] = char (random());

        // 0xF0 announces a UTF-8 sequence of four bytes, but here it is the last one, so a decoder
        // that trusts it would read past the end. At cuts of 8 or less it lands in the header
        // instead.
        if (! bytes.empty() && cut % 2 == 0)
            bytes.back() = char (0xF0);

        processor.setStateInformation (bytes.data(), int (bytes.size()));

        auto block = noise (256, int (cut));
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        // Which values a damaged chunk leaves behind is open. What counts is that the filter still
        // gives finite samples with them.
        EXPECT_TRUE (allFinite (block)) << cut;
    }
}

TEST_F (ProcessorChunk, RestoreDuringPlaybackTakesEffectWithoutABlock)
{
    processor.prepareToPlay (48000.0, 256);
    restore (processor, makeChunk ("<Brisvantolumen Frequency=\"1000\" ValleySize=\"30\"/>"));
    // No block has run since the restore. A restore writes the values directly, unlike
    // setParameter, which waits for the next block once playback is prepared.
    EXPECT_EQ (processor.frequency->value(), 1000.0);
    EXPECT_EQ (processor.valleySize->position(), 30.0);
}

//==============================================================================
TEST (PluginBaseChunk, EmptySetSavesTheBareTag)
{
    TestPlugin plugin;
    const auto chunk = save (plugin);
    EXPECT_EQ (chunkText (chunk), "<TestPlugin/>");
    // "<TestPlugin/>" has 13 characters, and the header and the closing zero add 8 + 1.
    EXPECT_EQ (chunk.getSize(), 13u + 9u);
    restore (plugin, bytesOf (chunk));
    EXPECT_EQ (plugin.parameters.size(), 0u);
}

TEST (PluginBaseChunk, EveryKindSavesAndRestores)
{
    TestPlugin source;
    // Needs each kind of escape at once: quotes, angle brackets, an ampersand, and a letter
    // outside ASCII that is written as a character reference.
    auto* text = source.add<marovel::StringParameter> ("Name", "caf\xc3\xa9 \"<x>\" & 1");
    auto* blob = source.add<marovel::BlobParameter> ("Blob");
    auto* integer = source.add<marovel::IntegerParameter> ("Count", -100, 100, 0);
    source.add<marovel::VoidParameter> ("Trigger");
    auto* number = source.add<marovel::FloatParameter> ("Gain (dB)", -10.0, 10.0, 0.0);
    source.add<marovel::StringParameter> ("Version", "1.0");

    // Starts with a zero byte, so the blob only survives if its size is kept and not found by
    // looking for a terminator.
    const unsigned char bytes[] = { 0, 1, 2, 250, 255 };
    source.parameters.setData (blob, bytes, sizeof (bytes), nullptr);
    // The integer parameter drops the fraction towards zero: -7.9 becomes -7, not -8.
    source.parameters.set (integer, -7.9, nullptr);
    source.parameters.set (number, 1.0 / 3.0, nullptr);

    const auto chunk = save (source);
    // Name is saved although it still has its initial text, but Version is left out, and so is
    // Trigger, which has no value. Attribute names keep only what XML allows: "Gain (dB)" turns
    // into GaindB. The blob is written in Base64.
    EXPECT_EQ (chunkText (chunk),
               "<TestPlugin Name=\"caf&#233; &quot;&lt;x&gt;&quot; &amp; 1\" Blob=\"AAEC+v8=\" Count=\"-7\""
               " GaindB=\"0.33333333333333331483\"/>");

    TestPlugin target;
    auto* text2 = target.add<marovel::StringParameter> ("Name", "");
    auto* blob2 = target.add<marovel::BlobParameter> ("Blob");
    auto* integer2 = target.add<marovel::IntegerParameter> ("Count", -100, 100, 0);
    target.add<marovel::VoidParameter> ("Trigger");
    auto* number2 = target.add<marovel::FloatParameter> ("Gain (dB)", -10.0, 10.0, 0.0);
    // Differs from the source on purpose. The chunk has no Version attribute, so the target must
    // keep its own "2.0".
    auto* version2 = target.add<marovel::StringParameter> ("Version", "2.0");
    restore (target, bytesOf (chunk));

    EXPECT_EQ (text2->displayText(), text->displayText());
    // An ASSERT, because the memcmp below reads this many bytes from the restored blob.
    ASSERT_EQ (blob2->blobSize(), int (sizeof (bytes)));
    EXPECT_EQ (std::memcmp (blob2->blobData(), bytes, sizeof (bytes)), 0);
    EXPECT_EQ (integer2->value(), -7.0);
    EXPECT_TRUE (sameBits (number2->value(), 1.0 / 3.0));
    EXPECT_EQ (version2->displayText(), "2.0");
}

TEST (PluginBaseChunk, NamesThatDifferInCaseShareOneAttribute)
{
    TestPlugin plugin;
    plugin.add<marovel::FloatParameter> ("gain", 0.0, 10.0, 1.0);
    plugin.add<marovel::FloatParameter> ("Gain", 0.0, 10.0, 2.0);
    plugin.add<marovel::FloatParameter> ("!!", 0.0, 10.0, 3.0);

    // "gain" and "Gain" meet in one attribute, which keeps the spelling of the first and the value
    // of the last: 1 is replaced by 2. "!!" has no character that could stand in a name, so it is
    // not saved at all.
    EXPECT_EQ (chunkText (save (plugin)), "<TestPlugin gain=\"2\"/>");
}

TEST_F (ProcessorChunk, RestoresRaceThePlayingAudioThreadSafely)
{
    processor.prepareToPlay (48000.0, 128);

    // The two chunks differ in all three values, so a mixture of both could not pass for the last
    // one at the end.
    const auto first = makeChunk ("<Brisvantolumen Frequency=\"500\" Resonance=\"0.3\" ValleySize=\"70\"/>");
    const auto second = makeChunk ("<Brisvantolumen Frequency=\"1300\" Resonance=\"1.4\" ValleySize=\"10\"/>");

    // The only two variables written while both threads run: done tells the audio thread to stop,
    // and finite brings its verdict back, to be checked after the join.
    std::atomic<bool> done { false }, finite { true };
    std::thread audio ([&] {
        const auto input = noise (128);
        juce::AudioBuffer<float> block (2, 128);
        juce::MidiBuffer midi;

        while (! done.load())
        {
            // Processing overwrites the block, so each round starts again from the same input.
            // Passing true lets the copy reuse the memory already there.
            block.makeCopyOf (input, true);
            processor.processBlock (block, midi);

            if (! allFinite (block))
                finite = false;
        }
    });

    // The count is even, so the last round is i = 299, which restores the second chunk. The values
    // expected at the end rest on that.
    for (int i = 0; i < 300; ++i)
        restore (processor, (i % 2 == 0) ? first : second);

    done = true;
    // The thread uses the processor and local variables by reference, so it must have ended before
    // this thread plays a block itself and before the function returns.
    audio.join();

    // Whatever the interleaving, the last restore wins once the queue is drained.
    juce::AudioBuffer<float> block (2, 16);
    juce::MidiBuffer midi;
    // One more block, now without competition, applies whatever is still queued. Only after it are
    // the values below certain.
    processor.processBlock (block, midi);

    EXPECT_TRUE (finite.load());
    EXPECT_EQ (processor.frequency->value(), 1300.0);
    EXPECT_EQ (processor.resonance->value(), 1.4);
    EXPECT_EQ (processor.valleySize->position(), 10.0);
}
