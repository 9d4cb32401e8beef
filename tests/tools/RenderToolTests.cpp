// SPDX-License-Identifier: GPL-3.0-or-later

// brisvantolumen-render run as a user runs it: a subprocess with files in a
// scratch folder, its output checked against the filter kernel itself.

#include "plugin/dsp/ValleyFilterKernel.h"
#include "plugin/dsp/ValleyParameter.h"
#include "parameters/FloatParameter.h"
#include "parameters/FrequencyParameter.h"
#include "tests/support/StateChunkBytes.h"
#include "tests/support/TestNames.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

namespace fs = std::filesystem;
using namespace tooltest;

namespace
{
// The path comes from a macro the build must define. The tests below use this constant as the
// target of a symlink, while the third-party tests pass their own paths through --module.
const std::string module = RENDER_MODULE;
// Not part of the build: tests that use it check for the file first and skip where it is missing.
const std::string thirdPartyModule = "/usr/lib/vst/lsp-plugins/para-equalizer-x16-stereo.so";

//==========================================================================
struct Audio
{
    // Also what noise() leaves in place, so the tests that build a Reference at 44100.0 rely on
    // this default.
    int sampleRate = 44100;
    // One vector per channel, not interleaved. They must be equally long, because frames() looks
    // at the first alone.
    std::vector<std::vector<float>> channels;

    // Zero for an Audio without channels, which is also what readWav returns for bytes it does not
    // recognise.
    size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Writes the value as it lies in memory, so the fields come out as WAV's little-endian ones on a
// little-endian machine. Header callers name T explicitly: the width of a field must not depend on
// the type an expression happens to have.
template <typename T>
void put (std::ostream& out, T value)
{
    out.write (reinterpret_cast<const char*> (&value), sizeof (value));
}

/** 32-bit float WAV, or 16-bit PCM when asked (for a rate test). */
void writeWav (const fs::path& path, const Audio& audio)
{
    std::ofstream out (path, std::ios::binary);
    const auto channels = (uint16_t) audio.channels.size();
    // Four bytes per sample: 3000 stereo frames give 3000 * 2 * 4 = 24000.
    const auto dataBytes = (uint32_t) (audio.frames() * channels * 4);

    out.write ("RIFF", 4);
    // The RIFF size counts what follows this field: 4 bytes for WAVE, 8 + 16 for the fmt chunk and
    // 8 for the data chunk's header make 36. With 24000 bytes of samples it is 24036.
    put<uint32_t> (out, 36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    put<uint32_t> (out, 16);
    // Format 3 is IEEE float, the one format whose samples readWav takes.
    put<uint16_t> (out, 3);
    put<uint16_t> (out, channels);
    put<uint32_t> (out, (uint32_t) audio.sampleRate);
    // Bytes per second, then bytes per frame: at 44100 Hz in stereo 352800 and 8.
    put<uint32_t> (out, (uint32_t) audio.sampleRate * channels * 4);
    put<uint16_t> (out, (uint16_t) (channels * 4));
    put<uint16_t> (out, 32);
    out.write ("data", 4);
    put<uint32_t> (out, dataBytes);

    // WAV interleaves: one sample of each channel per frame, so the frame loop has to be the outer
    // one.
    for (size_t i = 0; i < audio.frames(); ++i)
        for (const auto& channel : audio.channels)
            put<float> (out, channel[i]);
}

/** Reads 32-bit float WAV (plain or extensible), skipping other chunks. */
Audio readWav (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    // The whole file is held in memory. One that cannot be opened gives an empty string, which the
    // size check below turns into an empty Audio.
    const std::string bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    Audio audio;

    // memcpy, since a chunk's fields may lie at any alignment.
    const auto read16 = [&] (size_t at) { uint16_t v; std::memcpy (&v, bytes.data() + at, 2); return v; };
    const auto read32 = [&] (size_t at) { uint32_t v; std::memcpy (&v, bytes.data() + at, 4); return v; };

    // The size is tested first because compare throws when its start lies past the end of the
    // string.
    if (bytes.size() < 12 || bytes.compare (0, 4, "RIFF") != 0 || bytes.compare (8, 4, "WAVE") != 0)
        return audio;

    // Zero until a fmt chunk has been read, so a data chunk ahead of it is skipped rather than
    // read with a guessed layout.
    int channels = 0, bits = 0, format = 0;

    // Chunks start after the 12 bytes of RIFF, size and WAVE. Fewer than 8 bytes left cannot hold
    // another chunk header, which ends the walk.
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const auto id = bytes.substr (at, 4);
        const auto size = read32 (at + 4);
        const auto body = at + 8;

        // Offsets within the body: format at 0, channels at 2, rate at 4, bits per sample at 14.
        if (id == "fmt ")
        {
            format = read16 (body);
            channels = read16 (body + 2);
            audio.sampleRate = (int) read32 (body + 4);
            bits = read16 (body + 14);

            // The extensible form keeps the real format in the first two bytes of its sub-format
            // GUID, at offset 24 of the chunk. After this step float audio reads as 3 in both
            // forms.
            if (format == 0xfffe)
                format = read16 (body + 24);
        }
        else if (id == "data" && format == 3 && bits == 32 && channels > 0)
        {
            // The division drops an incomplete last frame: 24000 bytes in stereo are 24000 / 8 =
            // 3000 frames, and so are 24004.
            const auto frames = size / (4u * (uint32_t) channels);
            audio.channels.assign ((size_t) channels, std::vector<float> (frames));

            // Undoes the interleaving: in stereo, frame 2 of channel 1 is sample 2 * 2 + 1 = 5, at
            // byte 20 of the body.
            for (uint32_t i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                    std::memcpy (&audio.channels[(size_t) c][i], bytes.data() + body + (i * (uint32_t) channels + (uint32_t) c) * 4, 4);
        }

        // Chunks are padded to an even length that their size field does not count: after a body
        // of 5 bytes the next header is 6 bytes on.
        at = body + size + (size & 1);
    }

    return audio;
}

// White noise in -0.5 .. 0.5, repeatable through its fixed seed.
Audio noise (int channels, size_t frames, unsigned seed = 7)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    Audio audio;
    audio.channels.assign ((size_t) channels, std::vector<float> (frames));

    // One generator runs on from channel to channel, so the channels differ and a render that
    // swapped or merged them would not compare equal.
    for (auto& channel : audio.channels)
        for (auto& sample : channel)
            sample = uniform (random);

    return audio;
}

//==========================================================================
/** The kernel with the module's three parameters, set by normalized value
        exactly as the module receives them (a VST2 float). */
struct Reference
{
    // The parameters stand before the kernel because members are initialised in the order of
    // declaration and the kernel's initialiser takes all three.
    marovel::FrequencyParameter frequency { "Frequency", 400.0, 1400.0, 400.0 };
    // The lower end is the float 0.1f widened to double, not 0.1. Tests that work out a normalized
    // position repeat the same expressions, so both sides round alike.
    marovel::FloatParameter resonance { "Resonance", (double) 0.1f, (double) std::sqrt (2.0f), 1.0 };
    ValleyParameter valleySize { "Valley Size" };
    ValleyFilterKernel kernel { frequency, resonance, valleySize };
    double sampleRate;

    // The rate is stored before the body runs because set() hands it to the kernel. The reset
    // comes once the first coefficients are in place.
    Reference (double rate, float f, float r, float v) : sampleRate (rate)
    {
        set (f, r, v);
        kernel.reset();
    }

    // The recalculation comes after all three values, so it works from the complete settings. A
    // test that sets a parameter directly has to call it too before it processes.
    void set (float f, float r, float v)
    {
        frequency.setNormalizedValue (f);
        resonance.setNormalizedValue (r);
        valleySize.setNormalizedValue (v);
        kernel.recalculateCoefficients (sampleRate);
    }

    void process (Audio& audio, size_t start, size_t count)
    {
        // Filters in place and needs two channels; mono audio has to be doubled first. The caller
        // keeps start + count within the frames, as nothing here clips it.
        float* channels[2] = { audio.channels[0].data() + start, audio.channels[1].data() + start };
        kernel.process (channels, 2, (int) count);
    }
};

::testing::AssertionResult sameSamples (const Audio& actual, const Audio& expected)
{
    // The shape comes first: the loops below index both sides with the actual side's sizes. The
    // sample rate is not part of the comparison.
    if (actual.channels.size() != expected.channels.size() || actual.frames() != expected.frames())
        return ::testing::AssertionFailure() << "shape " << actual.channels.size() << "x" << actual.frames()
                                             << " instead of " << expected.channels.size() << "x" << expected.frames();

    // Compares bit patterns rather than values: 0.0 and -0.0 count as different, and equal NaN
    // bits as the same. The first mismatch ends the search and is the one reported.
    for (size_t c = 0; c < actual.channels.size(); ++c)
        for (size_t i = 0; i < actual.frames(); ++i)
            if (std::memcmp (&actual.channels[c][i], &expected.channels[c][i], sizeof (float)) != 0)
                return ::testing::AssertionFailure() << "channel " << c << " frame " << i << ": "
                                                     << actual.channels[c][i] << " instead of " << expected.channels[c][i];

    return ::testing::AssertionSuccess();
}

/** A state chunk as the module writes it: header, text, a zero byte. */
void writeChunk (const fs::path& path, const std::string& text)
{
    // The length field matches the text here; a test that wants a damaged chunk alters the file
    // afterwards. The file is 9 bytes longer than the text: 4 for the header, 4 for the length, 1
    // for the zero.
    const auto bytes = testsupport::stateChunkBytes (text);
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before a tool run opens it.
    std::ofstream (path, std::ios::binary).write ((const char*) bytes.data(), (std::streamsize) bytes.size());
}
}

//==============================================================================
class RenderTool : public ScratchFolderTest
{
protected:
    // For runs with runTool's default hosting. Tests of other modules call runTool themselves with
    // Hosting::foreign.
    ToolRun run (const std::vector<std::string>& arguments) { return runTool (folder, arguments); }
};

// The same noise goes through the tool and, with the same normalized floats, through a Reference
// in this process. Both run the kernel's arithmetic, so the comparison needs no tolerance.
TEST_F (RenderTool, RendersAsTheKernelFiltersBitForBit)
{
    // 3000 frames: five full blocks and a short last one.
    auto input = noise (2, 3000);
    // Written before the reference runs, which overwrites input with the expected output.
    writeWav (folder / "in.wav", input);

    const auto result = run ({ "--set", "Frequency=@0.3", "--set", "Resonance=@0.45", "--set", "Valley Size=@0.5",
                               "in.wav", "out.wav" });
    ASSERT_EQ (result.status, 0) << result.err;
    EXPECT_NE (result.out.find ("out.wav: 3000 frames"), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("real-time factor"), std::string::npos) << result.out;

    Reference reference (44100.0, 0.3f, 0.45f, 0.5f);
    // 3000 is 5 * 512 + 440; the min keeps the last call from running past the end.
    for (size_t start = 0; start < input.frames(); start += 512)
        reference.process (input, start, std::min<size_t> (512, input.frames() - start));

    EXPECT_TRUE (sameSamples (readWav (folder / "out.wav"), input));
}

TEST_F (RenderTool, FeedsMonoToBothInputs)
{
    auto mono = noise (1, 2000);
    writeWav (folder / "in.wav", mono);

    const auto result = run ({ "--set", "Valley Size=@0.4", "--block-size", "300", "in.wav", "out.wav" });
    ASSERT_EQ (result.status, 0) << result.err;
    EXPECT_NE (result.out.find ("mono fed to both inputs"), std::string::npos) << result.out;

    // The expected stereo file starts as two copies of the mono channel, which the reference then
    // filters in place.
    Audio expected;
    expected.channels = { mono.channels[0], mono.channels[0] };
    // The run leaves Frequency and Resonance alone, so the reference takes their starting values:
    // 400 Hz is position 0, and a resonance of 1.0 is about 0.9 / 1.31421 = 0.68482.
    Reference reference (44100.0, 0.0f, (float) ((1.0 - 0.1f) / ((double) std::sqrt (2.0f) - (double) 0.1f)), 0.4f);
    // A float position only approximates 1.0, and the rounding could show in a bitwise comparison.
    // Setting the plain value removes it; the kernel then needs its coefficients worked out again,
    // as this goes round set().
    reference.resonance.setValue (1.0);
    reference.kernel.recalculateCoefficients (44100.0);

    // The same steps as --block-size 300 in the run: six full blocks and 200 frames.
    for (size_t start = 0; start < expected.frames(); start += 300)
        reference.process (expected, start, std::min<size_t> (300, expected.frames() - start));

    EXPECT_TRUE (sameSamples (readWav (folder / "out.wav"), expected));
}

TEST_F (RenderTool, UserUnitsReachTheModule)
{
    // Frequency is set twice, the second time in lower case: names match whatever their case, and
    // the later setting wins. Valley Size has no unit, so 50 is a position on 0 .. 100, not 50 Hz.
    const auto result = run ({ "--set", "Frequency=700 Hz", "--set", "Valley Size=50", "--set", "Resonance=0.7",
                               "--set", "frequency=1.2 kHz", "--list-parameters" });
    ASSERT_EQ (result.status, 0) << result.err;

    // Finds a parameter's row by its name with the spaces around it. With no such row the result
    // is empty, so the searches below fail and print the whole listing.
    const auto line = [&] (const std::string& name) {
        std::istringstream lines (result.out);
        std::string l;

        while (std::getline (lines, l))
            if (l.find ("  " + name + " ") != std::string::npos)
                return l;

        return std::string();
    };

    EXPECT_NE (line ("Frequency").find (" 1.2 kHz "), std::string::npos) << result.out;
    EXPECT_NE (line ("Frequency").find ("range 400.0 Hz .. 1.4 kHz"), std::string::npos) << result.out;
    // Position 50 is @0.5 but shows as 2.5 kHz, not 10 kHz: the scale up to 20 kHz is not linear.
    EXPECT_NE (line ("Valley Size").find (" 2.5 kHz "), std::string::npos) << result.out;
    EXPECT_NE (line ("Valley Size").find ("@0.500000"), std::string::npos) << result.out;
    EXPECT_NE (line ("Resonance").find (" 0.7 "), std::string::npos) << result.out;
    EXPECT_NE (line ("Version").find ("Brisvantolumen version"), std::string::npos) << result.out;
    // The first Frequency setting is still reported on stderr, although the listing shows the one
    // that replaced it.
    EXPECT_NE (result.err.find ("Frequency = 700.0 Hz"), std::string::npos) << result.err;
}

TEST_F (RenderTool, SavedStateRendersTheSame)
{
    writeWav (folder / "in.wav", noise (2, 4000));

    const auto first = run ({ "--set", "Frequency=900 Hz", "--set", "Valley Size=62", "--set", "Resonance=0.3",
                              "--state-out", "state.bin", "in.wav", "first.wav" });
    ASSERT_EQ (first.status, 0) << first.err;

    // No --set this time, so whatever differs from the default sound comes out of the state file.
    const auto second = run ({ "--state-in", "state.bin", "in.wav", "second.wav" });
    ASSERT_EQ (second.status, 0) << second.err;
    // The tool warns when a state leaves the parameters as they were, so a warning here would mean
    // the settings had not arrived.
    EXPECT_EQ (second.err.find ("warning"), std::string::npos) << second.err;

    const auto a = readWav (folder / "first.wav"), b = readWav (folder / "second.wav");
    // Two unreadable files would both give an empty Audio and compare equal; the frame count rules
    // that out.
    ASSERT_EQ (a.frames(), 4000u);
    EXPECT_TRUE (sameSamples (b, a));

    // And the state made a difference: without it the default passes audio unchanged.
    const auto plain = run ({ "in.wav", "plain.wav" });
    ASSERT_EQ (plain.status, 0) << plain.err;
    EXPECT_FALSE (sameSamples (readWav (folder / "plain.wav"), a));
    EXPECT_TRUE (sameSamples (readWav (folder / "plain.wav"), readWav (folder / "in.wav")));
}

TEST_F (RenderTool, RampChangesTheFilterOnlyBetweenBlocks)
{
    // 2660 frames: ten full blocks and one of 100, so the ramp's end falls on a short block.
    constexpr size_t block = 256, frames = 10 * block + 100;
    auto input = noise (2, frames, 11);
    writeWav (folder / "in.wav", input);

    const auto result = run ({ "--set", "Valley Size=@0.5", "--ramp", "Frequency=@0:@1",
                               "--block-size", std::to_string (block), "in.wav", "out.wav" });
    ASSERT_EQ (result.status, 0) << result.err;
    const auto output = readWav (folder / "out.wav");

    // The host's way: one value per block, the first block at 0, the last at 1.
    const size_t blocks = (frames + block - 1) / block;
    const float resonance = (float) ((1.0 - (double) 0.1f) / ((double) std::sqrt (2.0f) - (double) 0.1f));
    Reference reference (44100.0, 0.0f, resonance, 0.5f);
    // No recalculation is needed at this point, because the loop does one before each block it
    // processes.
    reference.resonance.setValue (1.0);

    for (size_t b = 0; b < blocks; ++b)
    {
        // Divides by the steps between blocks, not by the blocks, so the last one reaches 1: with
        // 11 blocks, block 5 gets 5 / 10 = 0.5, which is 748.3 Hz on this parameter's scale.
        const auto t = (float) ((double) b / (double) (blocks - 1));
        // Written out as from + t * (to - from) in float, since the result is compared bit for bit
        // and another order of rounding could change the last digit.
        reference.frequency.setNormalizedValue (0.0f + t * (1.0f - 0.0f));
        reference.kernel.recalculateCoefficients (44100.0);
        reference.process (input, b * block, std::min (block, frames - b * block));
    }

    EXPECT_TRUE (sameSamples (output, input));

    // Within the first block the ramp has not moved yet: it matches a render at 400 Hz.
    const auto fixed = run ({ "--set", "Valley Size=@0.5", "--set", "Frequency=@0",
                              "--block-size", std::to_string (block), "in.wav", "fixed.wav" });
    ASSERT_EQ (fixed.status, 0) << fixed.err;
    const auto still = readWav (folder / "fixed.wav");
    ASSERT_EQ (still.frames(), frames);

    // Frame 256 is the first of the second block, where Frequency has moved to @0.1. It must
    // differ at once, which shows that the change lands on the block boundary and not later.
    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_TRUE (std::equal (still.channels[c].begin(), still.channels[c].begin() + block, output.channels[c].begin()));
        EXPECT_NE (still.channels[c][block], output.channels[c][block]);
    }
}

TEST_F (RenderTool, RendersTheGeneratedSignalWithNoInput)
{
    // A single file name is the output. With no input the tool filters its own signal, and
    // --write-input keeps that signal for comparison.
    const auto result = run ({ "--write-input", "signal.wav", "out.wav" });
    ASSERT_EQ (result.status, 0) << result.err;

    const auto signal = readWav (folder / "signal.wav"), output = readWav (folder / "out.wav");
    EXPECT_EQ (signal.sampleRate, 48000);
    ASSERT_EQ (signal.channels.size(), 2u);
    // Ten seconds at 48000 Hz.
    EXPECT_EQ (signal.frames(), 480000u);
    EXPECT_TRUE (sameSamples (output, signal)); // default settings pass audio unchanged

    float peak = 0.0f;
    for (auto s : signal.channels[0])
        peak = std::max (peak, std::abs (s));
    EXPECT_NEAR (peak, 0.5f, 1.0e-6f);

    // The same on every run.
    const auto again = run ({ "--write-input", "again.wav", "--quiet" });
    ASSERT_EQ (again.status, 0) << again.err;
    EXPECT_EQ (slurp (folder / "again.wav"), slurp (folder / "signal.wav"));
}

TEST_F (RenderTool, ReplacesAnOutputOnlyWhenForced)
{
    writeWav (folder / "in.wav", noise (2, 1000));
    // Known contents rather than an empty file, so that a refused run that had already truncated
    // it would be noticed.
    std::ofstream (folder / "out.wav") << "keep me";

    const auto refused = run ({ "in.wav", "out.wav" });
    EXPECT_EQ (refused.status, 1);
    EXPECT_NE (refused.err.find ("out.wav exists; use --force to replace it"), std::string::npos) << refused.err;
    EXPECT_EQ (slurp (folder / "out.wav"), "keep me");

    const auto forced = run ({ "--force", "in.wav", "out.wav" });
    ASSERT_EQ (forced.status, 0) << forced.err;
    EXPECT_EQ (readWav (folder / "out.wav").frames(), 1000u);
    // The exact listing also shows that no temporary file stays behind, either from the refused
    // run or from the forced one.
    EXPECT_EQ (filesIn (folder), (std::vector<std::string> { "in.wav", "out.wav" }));
}

//==============================================================================
struct FailingRun
{
    // Also becomes the test's name, with '_' for anything but letters and digits; two cases must
    // still differ after that, as GoogleTest requires unique names.
    const char* what;
    std::vector<std::string> arguments;
    // The exit status: 2 for example for a value outside its range, 1 for a file that cannot be
    // read.
    int status;
    // Looked for anywhere in the one line on stderr, so it may start in the middle of that line.
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in FailingRun's namespace.
// Without it a failure would print the struct's raw bytes.
void PrintTo (const FailingRun& run, std::ostream* out)
{
    *out << run.what;
}

class RenderToolErrors : public RenderTool, public testing::WithParamInterface<FailingRun>
{};

// Each case starts from the same set of good and damaged files and picks the ones it names. The
// folder must list the same files after the run as before it, so a refused run may not leave even
// a partial output.
TEST_P (RenderToolErrors, ExitWithOneLineAndLeaveNothingBehind)
{
    const auto& c = GetParam();
    writeWav (folder / "in.wav", noise (2, 600));
    std::ofstream (folder / "text.wav") << "not audio";
    // Opening the stream creates the file; nothing is written to it.
    std::ofstream (folder / "empty.bin").flush();

    Audio slow = noise (1, 100);
    // Below the 8000 Hz at which hosting starts, and set after noise() because that leaves the
    // default rate.
    slow.sampleRate = 4000;
    writeWav (folder / "slow.wav", slow);

    {
        // The extra scope closes the stream, so all 300 bytes are on disk before the tool runs.
        // The seed is fixed because the expected message depends on how the file begins:
        // unprintable bytes are shown in hex, while a start like RIFF is quoted as text.
        std::ofstream random (folder / "random.bin", std::ios::binary);
        std::mt19937 bytes (3);

        for (int i = 0; i < 300; ++i)
            random.put ((char) (bytes() & 0xff));
    }

    writeChunk (folder / "cut.chunk", "<Brisvantolumen Frequency=\"900\" Resonance=\"0.3\" ValleySize=\"1000\"/>");
    // The text is 67 bytes and its length field goes on saying so. Of the 40 bytes kept, 8 are
    // header and length, which leaves the 32 that the message reports.
    fs::resize_file (folder / "cut.chunk", 40);
    // These four are intact as chunks, with a correct length; what is wrong is in the text:
    // another plug-in's element, an element left open, no known attribute, and a word where a
    // number belongs.
    writeChunk (folder / "other.chunk", "<OtherPlugin Frequency=\"900\"/>");
    writeChunk (folder / "broken.chunk", "<Brisvantolumen Frequency=\"900\"");
    writeChunk (folder / "unknown.chunk", "<Brisvantolumen Colour=\"red\"/>");
    writeChunk (folder / "word.chunk", "<Brisvantolumen Frequency=\"loud\" Resonance=\"0.3\"/>");
    std::ofstream (folder / "huge.chunk").flush();
    // 9 << 20 is 9437184 bytes, just over the 8388608 allowed. Resizing sets the length without
    // this test having to write the data.
    fs::resize_file (folder / "huge.chunk", 9 << 20);

    {
        // 100000 made-up attributes and Frequency make 100001. The text stays near 1.1 MB, well
        // under the file size limit, so it is the limit of 4096 attributes that refuses it.
        std::string many = "<Brisvantolumen";

        for (int i = 0; i < 100000; ++i)
            many += " a" + std::to_string (i) + "=\"1\"";

        writeChunk (folder / "many.chunk", many + " Frequency=\"900\"/>");
    }

    // Taken after the last input file is written; earlier, the test's own files would count as
    // left behind.
    const auto before = filesIn (folder);
    const auto result = run (c.arguments);

    EXPECT_EQ (result.status, c.status) << c.what << ": " << result.err;
    EXPECT_NE (result.err.find (c.message), std::string::npos) << c.what << ": " << result.err;
    // Exactly one line, even where an argument holds a newline: the tool has to print that one as
    // \x0a.
    EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << c.what << ": " << result.err;
    // Bounds the message for the case with an argument of 120000 characters, which has to be
    // shortened rather than echoed in full.
    EXPECT_LT (result.err.size(), 1200u) << c.what;
    EXPECT_EQ (filesIn (folder), before) << c.what;
}

// missing.wav, none.bin and the folder nowhere are left out of the test's files on purpose. The
// case of --set with a lower-case --ramp shows that names differing only in case count as one
// parameter, and in.wav as its own output is refused in spite of --force.
INSTANTIATE_TEST_SUITE_P (Cases, RenderToolErrors, testing::Values (FailingRun { "unknown parameter", { "--set", "Freq=700 Hz", "in.wav", "out.wav" }, 2, "unknown parameter \"Freq\"; the module has \"Frequency\", \"Resonance\", \"Valley Size\", \"Version\"" }, FailingRun { "unparsable value", { "--set", "Frequency=loud", "in.wav", "out.wav" }, 2, "Frequency: \"loud\" is not a value" }, FailingRun { "value above range", { "--set", "Frequency=2 kHz", "in.wav", "out.wav" }, 2, "Frequency: 2 kHz is outside its range 400.0 Hz .. 1.4 kHz" }, FailingRun { "position above range", { "--set", "Valley Size=101", "in.wav", "out.wav" }, 2, "Valley Size: position 101 is outside 0 .. 100 (its values: 0.0 Hz .. 20.0 kHz)" }, FailingRun { "normalized above range", { "--set", "Resonance=@1.2", "in.wav", "out.wav" }, 2, "Resonance: @1.2 is outside @0 .. @1" }, FailingRun { "wrong unit", { "--set", "Frequency=3 dB", "in.wav", "out.wav" }, 2, "Frequency: unit \"dB\" does not fit its values 400.0 Hz .. 1.4 kHz" }, FailingRun { "no value", { "--set", "Frequency", "in.wav", "out.wav" }, 2, "expected NAME=VALUE" }, FailingRun { "ramp without colon", { "--ramp", "Frequency=400 Hz", "in.wav", "out.wav" }, 2, "Frequency: a ramp is written FROM:TO" }, FailingRun { "ramp out of range", { "--ramp", "Frequency=400 Hz:2 kHz", "in.wav", "out.wav" }, 2, "Frequency: 2 kHz is outside its range" }, FailingRun { "unknown option", { "--loud", "in.wav", "out.wav" }, 2, "unknown option --loud" }, FailingRun { "bad block size", { "--block-size", "0", "in.wav", "out.wav" }, 2, "--block-size wants a number" }, FailingRun { "not an audio name", { "in.wav", "out.mp3" }, 2, "out.mp3: audio files are written as .wav, .aif, .aiff, .flac, .ogg or .opus" }, FailingRun { "bits flac cannot hold", { "--bits", "32", "in.wav", "out.flac" }, 2, "out.flac: FLAC holds 16 or 24-bit samples, not 32" }, FailingRun { "bits for a lossy file", { "--bits", "16", "in.wav", "out.ogg" }, 2, "out.ogg: Ogg Vorbis has no bit depth; leave out --bits" }, FailingRun { "opus at a rate it lacks", { "in.wav", "out.opus" }, 1, "cannot write out.opus as 2 channels of Ogg Opus at 44100 Hz" }, FailingRun { "one file for two outputs", { "--plot-data", "out.wav", "in.wav", "out.wav" }, 2, "out.wav is given for two outputs" }, FailingRun { "missing input", { "missing.wav", "out.wav" }, 1, "cannot read missing.wav: no such file" }, FailingRun { "unreadable input", { "text.wav", "out.wav" }, 1, "cannot read text.wav: format not recognised" }, FailingRun { "refused sample rate", { "slow.wav", "out.wav" }, 1, "slow.wav has a sample rate of 4000 Hz; the module is hosted at 8000 to 384000 Hz only" }, FailingRun { "output is the input", { "--force", "in.wav", "in.wav" }, 1, "in.wav is the input file; the input is never written over" }, FailingRun { "output folder missing", { "in.wav", "nowhere/out.wav" }, 1, "cannot write nowhere/out.wav: the folder" }, FailingRun { "module missing", { "--module", "/nonexistent/Missing.so", "in.wav", "out.wav" }, 1, "cannot load module /nonexistent/Missing.so" }, FailingRun { "module without entry point", { "--module", "libm.so.6", "in.wav", "out.wav" }, 1, "module libm.so.6 has no VSTPluginMain" }, FailingRun { "state file missing", { "--state-in", "none.bin", "in.wav", "out.wav" }, 1, "cannot read state none.bin: no such file" }, FailingRun { "state file empty", { "--state-in", "empty.bin", "in.wav", "out.wav" }, 1, "state empty.bin is empty" }, FailingRun { "state of random bytes", { "--state-in", "random.bin", "in.wav", "out.wav" }, 1, "state random.bin cannot be restored: it starts with 0x" }, FailingRun { "audio file as state", { "--state-in", "in.wav", "out.wav" }, 1, "state in.wav cannot be restored: it starts with \"RIFF\", not with the header \"VC2!\" of a state" }, FailingRun { "state cut short", { "--state-in", "cut.chunk", "in.wav", "out.wav" }, 1, "state cut.chunk cannot be restored: truncated: its header gives 67 bytes of text, the file holds 32" }, FailingRun { "state of another plugin", { "--state-in", "other.chunk", "in.wav", "out.wav" }, 1, "it holds a state of \"OtherPlugin\", not of Brisvantolumen" }, FailingRun { "state text not XML", { "--state-in", "broken.chunk", "in.wav", "out.wav" }, 1, "its text is not the one-line XML element of a state" }, FailingRun { "state of no known parameter", { "--state-in", "unknown.chunk", "in.wav", "out.wav" }, 1, "it holds none of the module's parameters (Frequency, Resonance, ValleySize)" }, FailingRun { "state value not a number", { "--state-in", "word.chunk", "in.wav", "out.wav" }, 1, "Frequency=\"loud\" is not a number" }, FailingRun { "set and ramp on one parameter", { "--set", "Frequency=700 Hz", "--ramp", "frequency=@0:@1", "in.wav", "out.wav" }, 2, "frequency: both --set and --ramp" }, FailingRun { "two ramps on one parameter", { "--ramp", "Frequency=@0:@1", "--ramp", "Frequency=@1:@0", "in.wav", "out.wav" }, 2, "Frequency: two --ramp for one parameter" }, FailingRun { "plot not PNG", { "--plot", "response.jpg" }, 2, "--plot draws PNG images: give a .png file" }, FailingRun { "folder as input", { ".", "out.wav" }, 2, ". is a folder; INPUT is an audio file" }, FailingRun { "read-only parameter set", { "--set", "Version=1", "in.wav", "out.wav" }, 2, "Version is read-only: --set cannot change it" }, FailingRun { "read-only parameter ramped", { "--ramp", "version=@0:@1", "in.wav", "out.wav" }, 2, "Version is read-only: --ramp cannot change it" }, FailingRun { "state larger than a state may be", { "--state-in", "huge.chunk", "in.wav", "out.wav" }, 1, "state huge.chunk is 9437184 bytes, more than the 8388608 a state file may hold" }, FailingRun { "state of 100000 attributes", { "--state-in", "many.chunk", "in.wav", "out.wav" }, 1, "its text holds 100001 attributes; a state holds at most 4096" }, FailingRun { "argument of 120 kB", { "--set", "Frequency=" + std::string (120000, 'x'), "in.wav", "out.wav" }, 2, "bytes in all ...]" }, FailingRun { "name with a newline", { "in.wav", "out\n.mp3" }, 2, "out\\x0a.mp3: audio files are written as" }),
                          testsupport::NamedAfterWhat());

//==============================================================================
namespace
{
struct Measured
{
    // One entry per row of the file: curves[c][i] is curve c at frequencies[i].
    std::vector<double> frequencies;
    std::vector<std::vector<double>> curves;
    // The outer index is the curve number written in the marker line, so a curve without markers
    // may have an empty list.
    std::vector<std::vector<double>> markers; // per curve
};

// Tells lines apart by how they begin: a marker prefix, or a digit for a measured row. Headings
// and other comments match neither and are passed over; a file that is not there gives an empty
// result.
Measured readCsv (const fs::path& path)
{
    Measured measured;
    std::ifstream in (path);
    std::string line;

    while (std::getline (in, line))
    {
        // rfind with position 0 tests the start of the line alone.
        if (line.rfind ("# marker,", 0) == 0)
        {
            // The prefix is 9 characters long. A line such as "# marker,1,895.4" leaves curve 1
            // and frequency 895.4; fields after those are ignored.
            std::istringstream fields (line.substr (9));
            std::string curve, frequency;
            std::getline (fields, curve, ',');
            std::getline (fields, frequency, ',');
            const auto index = (size_t) std::stoi (curve);
            // Grows the list to take this index; the max keeps a lower curve number from shrinking
            // it.
            measured.markers.resize (std::max (measured.markers.size(), index + 1));
            measured.markers[index].push_back (std::stod (frequency));
        }
        else if (! line.empty() && std::isdigit ((unsigned char) line[0]))
        {
            std::istringstream fields (line);
            std::string field;
            std::getline (fields, field, ',');
            measured.frequencies.push_back (std::stod (field));

            // The frequency has already been taken off, so the column after it is curve 0.
            for (size_t c = 0; std::getline (fields, field, ','); ++c)
            {
                measured.curves.resize (std::max (measured.curves.size(), c + 1));
                measured.curves[c].push_back (std::stod (field));
            }
        }
    }

    return measured;
}
}

TEST_F (RenderTool, PlotShowsTheDipBetweenItsMarkedCorners)
{
    // Three curves: the --set values, then one for each --compare. What a --compare does not name
    // stays as set, so the second curve keeps 700 Hz and the third changes both corners.
    const auto result = run ({ "--set", "Frequency=700 Hz", "--set", "Valley Size=50", "--set", "Resonance=1",
                               "--compare", "Valley Size=25", "--compare", "Frequency=1 kHz, Valley Size=75",
                               "--plot", "response.png", "--plot-data", "response.csv" });
    ASSERT_EQ (result.status, 0) << result.err;

    const auto png = slurp (folder / "response.png");
    ASSERT_GT (png.size(), 1000u);
    // A PNG signature has the letters PNG in its second to fourth bytes.
    EXPECT_EQ (png.substr (1, 3), "PNG");

    const auto measured = readCsv (folder / "response.csv");
    ASSERT_EQ (measured.curves.size(), 3u);
    ASSERT_EQ (measured.markers.size(), 3u);

    // Corners as set: 700 Hz and 700 Hz + 2.5 kHz; 700 Hz + 195.4 Hz; 1 kHz + 9.49 kHz.
    const double corners[3][2] = { { 700.0, 3200.0 }, { 700.0, 895.418 }, { 1000.0, 10491.23 } };

    for (size_t c = 0; c < 3; ++c)
    {
        ASSERT_EQ (measured.markers[c].size(), 2u) << c;
        EXPECT_NEAR (measured.markers[c][0], corners[c][0], 0.5) << c;
        EXPECT_NEAR (measured.markers[c][1], corners[c][1], 2.0) << c;

        const auto& curve = measured.curves[c];
        // The row of the deepest point. It has to lie strictly between the two corners and below
        // -3 dB, which holds for a narrow valley and a wide one alike.
        const auto lowest = (size_t) (std::min_element (curve.begin(), curve.end()) - curve.begin());
        const auto dipAt = measured.frequencies[lowest];
        EXPECT_GT (dipAt, corners[c][0]) << c;
        EXPECT_LT (dipAt, corners[c][1]) << c;
        EXPECT_LT (curve[lowest], -3.0) << c;

        // Far outside the valley the filter passes: within a dB of unity.
        const auto at = [&] (double hz) {
            // Takes the first measured frequency at or above hz, which needs ascending rows and an
            // hz no higher than the last of them.
            const auto i = (size_t) (std::lower_bound (measured.frequencies.begin(), measured.frequencies.end(), hz)
                                     - measured.frequencies.begin());
            return curve[i];
        };

        EXPECT_NEAR (at (40.0), 0.0, 1.0) << c;

        // Checked where four times the upper corner stays under 20 kHz: 12800 and about 3582 Hz
        // for the first two curves. The third would need about 41965 Hz.
        if (corners[c][1] * 4.0 < 20000.0)
        {
            EXPECT_NEAR (at (corners[c][1] * 4.0), 0.0, 1.0) << c;
        }
    }
}

TEST_F (RenderTool, InterruptedRenderLeavesNothing)
{
    // A module slow enough to be caught mid-render: several seconds here.
    const std::string slow = "/usr/lib/vst/lsp-plugins/mb-compressor-stereo.so";

    if (! fs::exists (slow))
        GTEST_SKIP() << slow << " is not installed";

    // 384000 Hz is the highest rate the tool hosts and gives the module the most work, so that the
    // interruption, set by the last argument, falls inside the render.
    const auto result = runTool (folder, { "--module", slow, "--sample-rate", "384000", "--plot", "p.png", "out.wav" },
                                 Hosting::foreign, 0.5);
    // 130 is 128 + 2, the shell's convention for a process ended by SIGINT.
    EXPECT_EQ (result.status, 130) << result.err;
    EXPECT_NE (result.err.find ("interrupted; nothing written"), std::string::npos) << result.err;
    // Neither out.wav nor p.png, nor a temporary file for either of them.
    EXPECT_TRUE (filesIn (folder).empty());
}

TEST_F (RenderTool, HostsAThirdPartyModule)
{
    if (! fs::exists (thirdPartyModule))
        GTEST_SKIP() << thirdPartyModule << " is not installed";

    writeWav (folder / "in.wav", noise (2, 5000));

    const auto listed = runTool (folder, { "--module", thirdPartyModule, "--list-parameters" }, Hosting::foreign);
    ASSERT_EQ (listed.status, 0) << listed.err;
    EXPECT_NE (listed.out.find ("f_0"), std::string::npos) << listed.out;

    // Band 0 as a bell at 1 kHz, -12 dB, through the module's own texts and labels.
    const auto result = runTool (folder, { "--module", thirdPartyModule, "--set", "ft_0=Bell", "--set", "f_0=1 kHz", "--set", "g_0=-12 dB", "--plot-data", "eq.csv", "in.wav", "out.wav" },
                                 Hosting::foreign);
    ASSERT_EQ (result.status, 0) << result.err;

    const auto output = readWav (folder / "out.wav");
    ASSERT_EQ (output.channels.size(), 2u);
    EXPECT_EQ (output.frames(), 5000u);

    const auto measured = readCsv (folder / "eq.csv");
    // No --compare was given, so the settings themselves are the single curve.
    ASSERT_EQ (measured.curves.size(), 1u);
    const auto& curve = measured.curves[0];
    const auto lowest = (size_t) (std::min_element (curve.begin(), curve.end()) - curve.begin());
    // The bell is found by its lowest measured point, which need not fall exactly on 1 kHz.
    EXPECT_NEAR (measured.frequencies[lowest], 1000.0, 100.0);
    EXPECT_NEAR (curve[lowest], -12.0, 1.0);
}

TEST_F (RenderTool, WarnsWhenAStateChangedNoParameter)
{
    if (! fs::exists (thirdPartyModule))
        GTEST_SKIP() << thirdPartyModule << " is not installed";

    // The module takes a chunk in its own format; these bytes are none.
    std::ofstream (folder / "garbage.bin") << std::string (300, 'x');
    const std::string warning = "warning: state garbage.bin left every parameter as it was; the module may not have taken it";

    const auto ignored = runTool (folder, { "--module", thirdPartyModule, "--state-in", "garbage.bin", "--list-parameters" },
                                  Hosting::foreign);
    // An untaken state is a warning, not an error: the run goes on and still lists the parameters.
    EXPECT_EQ (ignored.status, 0) << ignored.err;
    EXPECT_NE (ignored.err.find (warning), std::string::npos) << ignored.err;

    // Its own state, saved at the defaults, changes nothing but is taken.
    const auto saved = runTool (folder, { "--module", thirdPartyModule, "--state-out", "own.chunk" }, Hosting::foreign);
    ASSERT_EQ (saved.status, 0) << saved.err;
    const auto restored = runTool (folder, { "--module", thirdPartyModule, "--state-in", "own.chunk", "--list-parameters" },
                                   Hosting::foreign);
    EXPECT_EQ (restored.status, 0) << restored.err;
    EXPECT_EQ (restored.err.find ("warning"), std::string::npos) << restored.err;
}

TEST_F (RenderTool, ValuesWithUnitsWhereARangeEndShowsAWord)
{
    // The compressor's gains run from "-inf" to "60.00 dB".
    const std::string compressor = "/usr/lib/vst/lsp-plugins/compressor-stereo.so";

    if (! fs::exists (compressor))
        GTEST_SKIP() << compressor << " is not installed";

    // "-inf" carries no unit, so the unit of these gains cannot be read off both ends of the
    // range; dB must be accepted all the same, and the word itself as a value.
    const auto result = runTool (folder, { "--module", compressor, "--set", "g_out=3 dB", "--set", "g_in=-6 dB", "--set", "rrl=-inf", "--list-parameters" }, Hosting::foreign);
    ASSERT_EQ (result.status, 0) << result.err;

    // The gaps are the listing's columns, so a change of its widths has to be made here too. The
    // space at the end makes sure that the value stops there.
    for (const auto* shown : { "g_out             3.00 dB ", "g_in              -6.00 dB ", "rrl               -inf " })
        EXPECT_NE (result.out.find (shown), std::string::npos) << shown << "\n"
                                                               << result.out;
}

TEST_F (RenderTool, HostsAModuleWithTheOlderEntryName)
{
    const std::string older = "/usr/lib/vst/3BandEQ-vst.so";

    if (! fs::exists (older))
        GTEST_SKIP() << older << " is not installed";

    const auto result = runTool (folder, { "--module", older, "--set", "Low=-6 dB", "--list-parameters" },
                                 Hosting::foreign);
    ASSERT_EQ (result.status, 0) << result.err;
    // The number is shown with six decimals, and the spaces before it are again the listing's
    // column.
    EXPECT_NE (result.out.find ("Low               -6.000000 dB"), std::string::npos) << result.out;
}

TEST_F (RenderTool, BareModuleNameOfAFileHereIsThatFile)
{
    // A loader given a name without a slash searches the library folders, not the current one. The
    // link makes such a name exist in the scratch folder, where the tool has to prefer it;
    // libm.so.6 in the failing cases is a bare name with no file there.
    fs::create_symlink (module, folder / "Brisvantolumen.so");

    const auto result = run ({ "--module", "Brisvantolumen.so", "--list-parameters" });
    ASSERT_EQ (result.status, 0) << result.err;
    EXPECT_NE (result.out.find ("Valley Size"), std::string::npos) << result.out;
}
