// SPDX-License-Identifier: GPL-3.0-or-later

// The render tool's audio files: each format it reads and writes, integer
// samples through a unity render coming back bit for bit, and hostile or
// damaged files answered with one line and exit 1 within bounds of time and
// memory. Files are made with libsndfile, sox or byte by byte.

#include "ToolRunner.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sys/stat.h>

using namespace tooltest;

namespace
{
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t memoryBound = 0; // ASan reserves far more address space than it uses
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
constexpr size_t memoryBound = 0;
 #else
constexpr size_t memoryBound = size_t (1) << 30;
 #endif
#else
constexpr size_t memoryBound = size_t (1) << 30;
#endif

/** What a hostile file may cost: a gigabyte, and no more time than a hang
    takes (its work is about a second; the time bound only catches a hang). */
const Bounds hostileBounds { std::chrono::duration<double> (testsupport::hangLimit()).count(), memoryBound };

const std::vector<std::string> unity { "--quiet", "--set", "Valley Size=@0" };

std::vector<std::string> withUnity (std::vector<std::string> files)
{
    auto arguments = unity;
    arguments.insert (arguments.end(), files.begin(), files.end());
    return arguments;
}

//==========================================================================
/** A file's samples as libsndfile's integers (left-justified in 32 bits),
        or as floats for float and lossy files. */
struct Samples
{
    int format = 0, channels = 0, sampleRate = 0;
    std::int64_t frames = 0;
    std::vector<int> integers;
    std::vector<float> floats;
};

bool isFloat (int format)
{
    const auto subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS
           || (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
}

Samples readSamples (const fs::path& path)
{
    Samples samples;
    SF_INFO info {};
    auto* file = sf_open (path.c_str(), SFM_READ, &info);

    if (file == nullptr)
        return samples;

    samples.format = info.format;
    samples.channels = info.channels;
    samples.sampleRate = info.samplerate;
    samples.frames = info.frames;
    const auto count = (size_t) (info.frames * info.channels);

    if (isFloat (info.format))
    {
        samples.floats.resize (count);
        samples.frames = sf_readf_float (file, samples.floats.data(), info.frames);
    }
    else
    {
        samples.integers.resize (count);
        samples.frames = sf_readf_int (file, samples.integers.data(), info.frames);
    }

    sf_close (file);
    return samples;
}

bool writeSamples (const fs::path& path, const Samples& samples)
{
    SF_INFO info {};
    info.format = samples.format;
    info.channels = samples.channels;
    info.samplerate = samples.sampleRate;
    auto* file = sf_open (path.c_str(), SFM_WRITE, &info);

    if (file == nullptr)
        return false;

    const auto written = samples.floats.empty()
                             ? sf_writef_int (file, samples.integers.data(), samples.frames)
                             : sf_writef_float (file, samples.floats.data(), samples.frames);
    sf_close (file);
    return written == samples.frames;
}

int bitsOf (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_S8: return 8;
        case SF_FORMAT_PCM_16: return 16;
        case SF_FORMAT_PCM_24: return 24;
        default: return 32;
    }
}

/** Noise with the codes where scaling faults show: both ends of the
        range, the codes beside them and half scale. 32-bit integers keep to
        a float's 24 bits, as a 32-bit float module does. */
Samples testSamples (int format, int channels, int sampleRate = 44100, std::int64_t frames = 4000)
{
    Samples samples;
    samples.format = format;
    samples.channels = channels;
    samples.sampleRate = sampleRate;
    samples.frames = frames;
    const auto count = (size_t) (frames * channels);
    std::mt19937 random (3);

    if (isFloat (format))
    {
        const float ends[] = { 1.0f, -1.0f, 0.5f, -0.5f, 1.5f, -2.0f, 0.0f, 1.0e-30f };
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);

        for (size_t i = 0; i < count; ++i)
            samples.floats.push_back (i < std::size (ends) ? ends[i] : uniform (random));

        return samples;
    }

    const auto bits = bitsOf (format);
    const auto shift = 32 - bits;
    const auto top = (std::int64_t (1) << (bits - 1)) - 1, bottom = -top - 1;
    const std::int64_t ends[] = { top, bottom, top - 1, bottom + 1, (top + 1) / 2, (top + 1) / 2 - 1, 0, 1, -1 };
    std::uniform_int_distribution<std::int64_t> uniform (bottom, top);
    const auto step = bits == 32 ? 256 : 1;

    for (size_t i = 0; i < count; ++i)
    {
        const auto code = i < 2 ? ends[i] : (i < std::size (ends) ? ends[i] : uniform (random)) / step * step;
        samples.integers.push_back ((int) (std::uint32_t) ((std::uint64_t) code << shift));
    }

    return samples;
}

::testing::AssertionResult sameSamples (const Samples& actual, const Samples& expected)
{
    if (actual.frames != expected.frames || actual.channels < expected.channels)
        return ::testing::AssertionFailure() << actual.channels << "x" << actual.frames << " instead of "
                                             << expected.channels << "x" << expected.frames;

    for (std::int64_t i = 0; i < actual.frames; ++i)
    {
        for (int c = 0; c < actual.channels; ++c)
        {
            const auto at = (size_t) (i * actual.channels + c);
            const auto from = (size_t) (i * expected.channels + std::min (c, expected.channels - 1));
            const auto same = expected.floats.empty()
                                  ? actual.integers[at] == expected.integers[from]
                                  : std::memcmp (&actual.floats[at], &expected.floats[from], sizeof (float)) == 0;

            if (! same)
                return ::testing::AssertionFailure()
                       << "frame " << i << " channel " << c << ": "
                       << (expected.floats.empty() ? actual.integers[at] : (double) actual.floats[at]) << " instead of "
                       << (expected.floats.empty() ? expected.integers[from] : (double) expected.floats[from]);
        }
    }

    return ::testing::AssertionSuccess();
}

bool haveSox()
{
    return std::system ("sox --version > /dev/null 2>&1") == 0;
}
}

//==============================================================================
struct RoundTrip
{
    const char* what;
    const char* extension;
    int format;
    int channels;
};

void PrintTo (const RoundTrip& c, std::ostream* out) { *out << c.what; }

class RenderRoundTrips : public ScratchFolderTest, public testing::WithParamInterface<RoundTrip>
{};

TEST_P (RenderRoundTrips, UnityRenderGivesTheSamplesBackInTheSameFormat)
{
    const auto& c = GetParam();
    const auto in = std::string ("in") + c.extension, out = std::string ("out") + c.extension;
    const auto input = testSamples (c.format, c.channels);
    ASSERT_TRUE (writeSamples (folder / in, input));

    const auto result = runTool (folder, withUnity ({ in, out }));
    ASSERT_EQ (result.status, 0) << result.err;

    const auto output = readSamples (folder / out);
    EXPECT_EQ (output.format, c.format) << std::hex << output.format;
    EXPECT_EQ (slurp (folder / out).substr (0, 4), slurp (folder / in).substr (0, 4));
    EXPECT_EQ (output.channels, 2);
    EXPECT_TRUE (sameSamples (output, input));
}

INSTANTIATE_TEST_SUITE_P (Formats, RenderRoundTrips, testing::Values (RoundTrip { "wav_8", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2 }, RoundTrip { "wav_16", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2 }, RoundTrip { "wav_16_mono", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1 }, RoundTrip { "wav_24", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2 }, RoundTrip { "wav_32", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2 }, RoundTrip { "wav_float", ".wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2 }, RoundTrip { "aiff_16", ".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2 }, RoundTrip { "aiff_24", ".aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2 }, RoundTrip { "aiff_32", ".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 2 }, RoundTrip { "flac_16", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2 }, RoundTrip { "flac_24", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1 }),
                          [] (const testing::TestParamInfo<RoundTrip>& test) { return std::string (test.param.what); });

//==============================================================================
struct Conversion
{
    const char* what;
    int inputFormat; // 0: the generated signal
    std::vector<std::string> options;
    const char* output;
    int outputFormat;
    bool exact; // the samples as read, or (lossy) only as long
};

void PrintTo (const Conversion& c, std::ostream* out) { *out << c.what; }

class RenderConversions : public ScratchFolderTest, public testing::WithParamInterface<Conversion>
{};

TEST_P (RenderConversions, OutputFormatFollowsTheNameAndBits)
{
    const auto& c = GetParam();
    auto arguments = withUnity (c.options);
    Samples input;

    if (c.inputFormat != 0)
    {
        input = testSamples (c.inputFormat, 2, 48000);
        ASSERT_TRUE (writeSamples (folder / "in.wav", input));
        arguments.push_back ("in.wav");
    }
    else
    {
        arguments.insert (arguments.end(), { "--write-input", "signal.wav" });
    }

    arguments.push_back (c.output);
    const auto result = runTool (folder, arguments);
    ASSERT_EQ (result.status, 0) << result.err;

    if (c.inputFormat == 0)
        input = readSamples (folder / "signal.wav");

    const auto output = readSamples (folder / c.output);
    EXPECT_EQ (output.format, c.outputFormat) << std::hex << output.format;
    EXPECT_EQ (output.frames, input.frames);

    if (c.exact && input.floats.empty() == output.floats.empty())
    {
        EXPECT_TRUE (sameSamples (output, input));
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, RenderConversions, testing::Values (Conversion { "float_to_16_bits", SF_FORMAT_WAV | SF_FORMAT_FLOAT, { "--bits", "16" }, "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false }, Conversion { "16_to_32_bits_is_float", SF_FORMAT_WAV | SF_FORMAT_PCM_16, { "--bits", "32" }, "out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, false }, Conversion { "aiff_32_bits_is_integer", SF_FORMAT_WAV | SF_FORMAT_FLOAT, { "--bits", "32" }, "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, false }, Conversion { "generated_signal_to_aiff", 0, {}, "out.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, false }, Conversion { "generated_signal_to_wav", 0, {}, "out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true }, Conversion { "float_to_flac_is_24_bits", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}, "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false }, Conversion { "wav_16_to_flac", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}, "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true }, Conversion { "wav_24_to_ogg", SF_FORMAT_WAV | SF_FORMAT_PCM_24, {}, "out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false }, Conversion { "wav_float_to_opus", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}, "out.OPUS", SF_FORMAT_OGG | SF_FORMAT_OPUS, false }),
                          [] (const testing::TestParamInfo<Conversion>& test) { return std::string (test.param.what); });

//==============================================================================
struct LossyInput
{
    const char* what;
    const char* file;
    const char* make; // shell command run in the folder
};

void PrintTo (const LossyInput& c, std::ostream* out) { *out << c.what; }

class RenderLossyInputs : public ScratchFolderTest, public testing::WithParamInterface<LossyInput>
{};

TEST_P (RenderLossyInputs, RenderAsTheyDecode)
{
    const auto& c = GetParam();

    if (! haveSox())
        GTEST_SKIP() << "sox is not installed";

    const auto make = "cd '" + folder.string() + "' && " + c.make + " 2> make.log";
    ASSERT_EQ (std::system (make.c_str()), 0) << slurp (folder / "make.log");

    const auto result = runTool (folder, withUnity ({ c.file, "out.wav" }));
    ASSERT_EQ (result.status, 0) << result.err;

    // Unity: the module's output is the decoder's output, as 32-bit floats.
    const auto decoded = readSamples (folder / c.file);
    const auto output = readSamples (folder / "out.wav");
    ASSERT_GT (decoded.frames, 40000);
    EXPECT_EQ (output.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_TRUE (sameSamples (output, decoded));
}

INSTANTIATE_TEST_SUITE_P (Formats, RenderLossyInputs, testing::Values (LossyInput { "ogg_vorbis_from_sox", "in.ogg", "sox -n -r 44100 -c 2 in.ogg synth 1 pinknoise vol 0.5" }, LossyInput { "mp3_from_sox", "in.mp3", "sox -n -r 44100 -c 2 in.mp3 synth 1 pinknoise vol 0.5" }, LossyInput { "opus_from_the_tool", "in.opus", "sox -n -r 48000 -c 2 -b 16 made.wav synth 1 pinknoise vol 0.5 && " RENDER_TOOL " -q made.wav in.opus" }),
                          [] (const testing::TestParamInfo<LossyInput>& test) { return std::string (test.param.what); });

//==============================================================================
namespace
{
using Bytes = std::string;

Bytes le16 (unsigned v) { return { (char) (v & 0xff), (char) ((v >> 8) & 0xff) }; }
Bytes le32 (std::uint32_t v) { return le16 (v & 0xffff) + le16 (v >> 16); }
Bytes le64 (std::uint64_t v) { return le32 ((std::uint32_t) v) + le32 ((std::uint32_t) (v >> 32)); }
Bytes be16 (unsigned v) { return { (char) ((v >> 8) & 0xff), (char) (v & 0xff) }; }
Bytes be32 (std::uint32_t v) { return be16 (v >> 16) + be16 (v & 0xffff); }

Bytes chunk (const char* id, const Bytes& body, std::int64_t size = -1)
{
    return Bytes (id, 4) + le32 ((std::uint32_t) (size < 0 ? (std::int64_t) body.size() : size)) + body;
}

struct Fmt
{
    unsigned channels = 2, bits = 16, align = 4;
    std::uint32_t rate = 44100;
};

Bytes fmt (Fmt f)
{
    return chunk ("fmt ", le16 (1) + le16 (f.channels) + le32 (f.rate) + le32 (f.rate * f.align) + le16 (f.align)
                              + le16 (f.bits));
}

const Bytes audio (400, '\0'); // 100 frames of 16-bit stereo

Bytes riff (const Bytes& chunks, std::int64_t size = -1)
{
    return "RIFF" + le32 ((std::uint32_t) (size < 0 ? (std::int64_t) chunks.size() + 4 : size)) + "WAVE" + chunks;
}

Bytes wav (const Bytes& before = {}, std::int64_t dataSize = -1, Fmt f = {})
{
    return riff (fmt (f) + before + chunk ("data", audio, dataSize));
}

Bytes aiff (unsigned channels, unsigned bits, std::uint32_t frames, std::int64_t ssndSize = -1)
{
    // 44100 Hz as an 80-bit float.
    const Bytes rate { 0x40, 0x0e, (char) 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    const auto comm = "COMM" + be32 (18) + be16 (channels) + be32 (frames) + be16 (bits) + rate;
    const auto body = be32 (0) + be32 (0) + audio;
    const auto ssnd = "SSND" + be32 ((std::uint32_t) (ssndSize < 0 ? (std::int64_t) body.size() : ssndSize)) + body;
    return "FORM" + be32 ((std::uint32_t) (4 + comm.size() + ssnd.size())) + "AIFF" + comm + ssnd;
}

Bytes rf64 (std::uint64_t dataSize)
{
    const auto ds64 = chunk ("ds64", le64 (dataSize + 36) + le64 (dataSize) + le64 (dataSize / 4) + le32 (0));
    return "RF64" + le32 (0xffffffff) + "WAVE" + ds64 + fmt ({}) + chunk ("data", audio, 0xffffffff);
}

/** A LIST of many comments: more than a decoder's log of the header holds. */
Bytes longList()
{
    Bytes items;

    for (int i = 0; i < 200; ++i)
        items += chunk ("ICMT", "comment " + std::to_string (1000 + i) + " is here");

    return chunk ("LIST", "INFO" + items);
}

Bytes cutShort (Bytes file, size_t keep)
{
    file.resize (std::min (keep, file.size()));
    return file;
}

Bytes madeWith (const fs::path& folder, int format, size_t keep)
{
    const auto path = folder / "made";
    writeSamples (path, testSamples (format, 2, 44100, 44100));
    auto bytes = slurp (path);
    fs::remove (path);
    return cutShort (bytes, keep);
}

/** A FLAC file whose STREAMINFO gives another total of frames (36 bits
        from the low nibble of its 22nd byte). */
Bytes flacOfLength (const fs::path& folder, std::uint64_t total)
{
    auto bytes = madeWith (folder, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, std::string::npos);
    bytes[21] = (char) ((bytes[21] & 0xf0) | (char) ((total >> 32) & 0x0f));

    for (int i = 0; i < 4; ++i)
        bytes[(size_t) (22 + i)] = (char) (total >> (24 - 8 * i));

    return bytes;
}

struct Hostile
{
    const char* what;
    std::function<Bytes (const fs::path&)> file;
    const char* message;
};

void PrintTo (const Hostile& c, std::ostream* out) { *out << c.what; }

Hostile hostile (const char* what, Bytes bytes, const char* message)
{
    return { what, [bytes] (const fs::path&) { return bytes; }, message };
}
}

class RenderHostileFiles : public ScratchFolderTest, public testing::WithParamInterface<Hostile>
{};

TEST_P (RenderHostileFiles, RefuseInOneLineWithinBounds)
{
    const auto& c = GetParam();
    std::ofstream (folder / "in.wav", std::ios::binary) << c.file (folder);
    const auto before = filesIn (folder);

    const auto result = runTool (folder, withUnity ({ "in.wav", "out.wav" }), Hosting::ours, 0.0, hostileBounds);
    EXPECT_FALSE (result.timedOut);
    EXPECT_EQ (result.status, 1) << result.err;
    EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
    EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ (filesIn (folder), before);
}

INSTANTIATE_TEST_SUITE_P (Headers, RenderHostileFiles, testing::Values (hostile ("empty", {}, "cannot read in.wav: format not recognised"), hostile ("data_size_0x7fffffff", wav ({}, 0x7fffffff), "in.wav is cut short: its header promises 536870911 frames, the file holds 100"), hostile ("data_size_0x80000001", wav ({}, 0x80000001), "its header promises 536870912 frames, the file holds 100"), hostile ("data_size_0xfffffffe", wav ({}, 0xfffffffe), "its header promises 1073741823 frames, the file holds 100"), hostile ("data_size_beyond_a_long_list", wav (longList(), 100000), "its header promises 25000 frames, the file holds 100"), hostile ("bext_size_0x80000001", wav (chunk ("bext", Bytes (20, 'b'), 0x80000001)), "No 'data' chunk"), hostile ("smpl_size_0x7fffffff", wav (chunk ("smpl", Bytes (20, 's'), 0x7fffffff)), "No 'data' chunk"), hostile ("cue_size_0xfffffffe", wav (chunk ("cue ", Bytes (20, 'c'), 0xfffffffe)), "No 'data' chunk"), hostile ("list_past_the_end", wav (chunk ("LIST", "adtllabl" + le32 (100), 0x10000)), "No 'data' chunk"), hostile ("zero_channels", wav ({}, -1, { 0, 16, 0, 44100 }), "channel count is zero"), hostile ("65535_channels", wav ({}, -1, { 65535, 16, 0xfffe, 44100 }), "too many channels"), hostile ("zero_sample_rate", wav ({}, -1, { 2, 16, 4, 0 }), "no usable sample rate"), hostile ("4_GHz_sample_rate", wav ({}, -1, { 2, 16, 4, 4000000000u }), "no usable sample rate"), hostile ("0_bits", wav ({}, -1, { 2, 0, 4, 44100 }), "unimplemented format"), hostile ("33_bits", wav ({}, -1, { 2, 33, 10, 44100 }), "unimplemented format"), hostile ("64_bits", wav ({}, -1, { 2, 64, 16, 44100 }), "unimplemented format"), hostile ("rf64_ds64_of_2_to_the_62", rf64 (std::uint64_t (1) << 62), "in.wav is cut short: its header promises"), hostile ("aiff_frames_0x7fffffff", aiff (2, 16, 0x7fffffff), "in.wav is cut short: its header promises 2147483647 frames, the file holds 100"), hostile ("aiff_ssnd_0xfffffffe", aiff (2, 16, 100, 0xfffffffe), "in.wav is cut short"), hostile ("aiff_1_channel_of_4_bits", aiff (1, 4, 100), "cannot read in.wav"), Hostile { "wav_cut_short", [] (const fs::path& f) { return madeWith (f, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100001); }, "in.wav is cut short: its header promises 44100 frames, the file holds 24989" }, Hostile { "aiff_cut_short", [] (const fs::path& f) { return madeWith (f, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 100001); }, "in.wav is cut short: its header promises 44100 frames, the file holds 16657" }, Hostile { "flac_cut_short", [] (const fs::path& f) { return madeWith (f, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 50000); }, "cannot read in.wav at frame " }, Hostile { "flac_of_2_to_the_36_frames", [] (const fs::path& f) { return flacOfLength (f, (std::uint64_t (1) << 36) - 1); }, "in.wav is cut short: its header promises 68719476735 frames, the file holds 44100" }, Hostile { "flac_of_unknown_length", [] (const fs::path& f) { return flacOfLength (f, 0); }, "cannot read in.wav: it does not say how long it is" }),
                          [] (const testing::TestParamInfo<Hostile>& test) { return std::string (test.param.what); });

//==============================================================================
class RenderDamagedMetadata : public ScratchFolderTest, public testing::WithParamInterface<Hostile>
{};

// Where only what the tool does not use is damaged, the whole audio renders.
TEST_P (RenderDamagedMetadata, RenderTheWholeAudio)
{
    const auto& c = GetParam();
    std::ofstream (folder / "in.wav", std::ios::binary) << c.file (folder);

    const auto result = runTool (folder, withUnity ({ "in.wav", "out.wav" }), Hosting::ours, 0.0, hostileBounds);
    EXPECT_FALSE (result.timedOut);
    ASSERT_EQ (result.status, 0) << result.err;
    EXPECT_EQ (std::to_string (readSamples (folder / "out.wav").frames) + " frames", c.message);
}

INSTANTIATE_TEST_SUITE_P (Headers, RenderDamagedMetadata, testing::Values (hostile ("riff_size_0x7fffffff", riff (fmt ({}) + chunk ("data", audio), 0x7fffffff), "100 frames"), hostile ("cue_count_0x7fffffff", wav (chunk ("cue ", le32 (0x7fffffff) + Bytes (24, '\0'))), "100 frames"), hostile ("smpl_loops_0x7fffffff", wav (chunk ("smpl", le32 (0) + Bytes (24, '\0') + le32 (0x7fffffff) + le32 (0) + Bytes (24, '\0'))), "100 frames"), hostile ("frame_size_0", wav ({}, -1, { 2, 16, 0, 44100 }), "100 frames"), hostile ("7_bits_in_8", wav ({}, -1, { 2, 7, 2, 44100 }), "200 frames"), hostile ("chunk_past_the_end_after_the_audio", wav() + chunk ("LIST", "adtl", 0x1000), "100 frames")),
                          [] (const testing::TestParamInfo<Hostile>& test) { return std::string (test.param.what); });

//==============================================================================
class RenderInterrupts : public ScratchFolderTest
{};

TEST_F (RenderInterrupts, InterruptWhileOpeningEndsTheRun)
{
    // A pipe nobody writes to: opening it waits for ever.
    ASSERT_EQ (mkfifo ((folder / "in.wav").c_str(), 0644), 0);

    const auto result = runTool (folder, withUnity ({ "in.wav", "out.wav" }), Hosting::ours, 0.5, hostileBounds);
    EXPECT_FALSE (result.timedOut);
    EXPECT_EQ (result.status, 128 + SIGINT) << result.err;
    EXPECT_EQ (filesIn (folder), (std::vector<std::string> { "in.wav" }));
}

//==============================================================================
struct Clamping
{
    const char* what;
    const char* output;
    int bits;
};

void PrintTo (const Clamping& c, std::ostream* out) { *out << c.what; }

class RenderClamping : public ScratchFolderTest, public testing::WithParamInterface<Clamping>
{};

// Full scale and beyond land on the end codes, never wrapping round; just
// below full scale rounds to the top code, not past it.
TEST_P (RenderClamping, FloatsBeyondFullScaleStopAtTheEndCodes)
{
    const auto& c = GetParam();
    const auto top = (std::int64_t (1) << (c.bits - 1)) - 1, bottom = -top - 1;
    const auto justBelow = 1.0f - std::ldexp (1.0f, -std::min (c.bits, 24));
    const std::vector<std::pair<float, std::int64_t>> cases {
        { 1.0f, top },
        { -1.0f, bottom },
        { 1.5f, top },
        { -2.0f, bottom },
        { 1.0e9f, top },
        { -1.0e9f, bottom },
        { 0.5f, (top + 1) / 2 },
        { -0.5f, -(top + 1) / 2 },
        { 0.0f, 0 },
        { justBelow, (std::int64_t) std::ldexp ((double) justBelow, c.bits - 1) },
        { std::nextafter (1.0f, 0.0f), c.bits < 24 ? top : (std::int64_t) std::ldexp ((double) std::nextafter (1.0f, 0.0f), c.bits - 1) },
    };

    Samples input;
    input.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    input.channels = 2;
    input.sampleRate = 44100;
    input.frames = (std::int64_t) cases.size();

    for (const auto& [value, code] : cases)
        input.floats.insert (input.floats.end(), { value, value });

    ASSERT_TRUE (writeSamples (folder / "in.wav", input));
    const auto result = runTool (folder, withUnity ({ "--bits", std::to_string (c.bits), "in.wav", c.output }));
    ASSERT_EQ (result.status, 0) << result.err;

    const auto output = readSamples (folder / c.output);
    ASSERT_EQ (output.integers.size(), 2 * cases.size());

    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ ((std::int64_t) output.integers[2 * i] >> (32 - c.bits), cases[i].second) << "sample " << cases[i].first;
}

INSTANTIATE_TEST_SUITE_P (Depths, RenderClamping, testing::Values (Clamping { "wav_16", "out.wav", 16 }, Clamping { "wav_24", "out.wav", 24 }, Clamping { "aiff_32", "out.aiff", 32 }),
                          [] (const testing::TestParamInfo<Clamping>& test) { return std::string (test.param.what); });
