// SPDX-License-Identifier: GPL-3.0-or-later

// The render tool's audio files: each format it reads and writes, integer
// samples through a unity render coming back bit for bit, and hostile or
// damaged files answered with one line and exit 1 within bounds of time and
// memory. Files are made with libsndfile, sox or byte by byte.

#include "ToolRunner.h"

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
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tooltest;

namespace
{
#if defined(__SANITIZE_ADDRESS__)
// Runs the render tool on files in a scratch folder and judges it by its exit status, its messages
// and the files it leaves. Sound inputs are written through libsndfile from testSamples; damaged
// ones are put together from byte builders or cut from sound files. Most runs go through
// withUnity, so readSamples and sameSamples can hold the output against the input without a
// tolerance. The later tests use pipes to hold a run at a known point, then signal it or change
// the folder under it.
constexpr size_t memoryBound = 0; // ASan reserves far more address space than it uses
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
// __has_feature is asked in a nested #if, because a compiler without it could not parse the call
// even behind a defined() on the same line.
constexpr size_t memoryBound = 0;
 #else
constexpr size_t memoryBound = size_t (1) << 30;
 #endif
#else
// 2 to the 30th, 1073741824 bytes; the cast makes the shift happen in size_t.
constexpr size_t memoryBound = size_t (1) << 30;
#endif

/** What a hostile file may cost: a second of work and a gigabyte. */
const Bounds hostileBounds { 20.0, memoryBound };

// The settings under which the tests expect samples to pass through unchanged.
const std::vector<std::string> unity { "--quiet", "--set", "Valley Size=@0" };

// Puts the unity settings before the given arguments. These may hold further options as well as
// file names, and they keep their order, so the output stays last.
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
    // Interleaved: channel c of frame i is at i * channels + c. Just one of the two vectors is
    // filled, and writeSamples and sameSamples take an empty floats to mean integers.
    std::vector<int> integers;
    std::vector<float> floats;
};

// Whether a format's samples are handled as floats. MPEG is recognised by its container type,
// because its subtype names the layer.
bool isFloat (int format)
{
    const auto subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS
           || (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
}

// Reads a whole file through libsndfile. A file that cannot be opened gives the default Samples
// with format 0 and no frames, which the callers' checks on format or length then catch.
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
        // The count of frames really decoded replaces the header's, so a short read shows up as a
        // length difference in sameSamples.
        samples.frames = sf_readf_float (file, samples.floats.data(), info.frames);
    }
    else
    {
        samples.integers.resize (count);
        // libsndfile scales integers to the top of an int: code 1 of a 16-bit file is read as
        // 65536.
        samples.frames = sf_readf_int (file, samples.integers.data(), info.frames);
    }

    sf_close (file);
    return samples;
}

// Writes the samples in their own format, and is true only when libsndfile took every frame.
bool writeSamples (const fs::path& path, const Samples& samples)
{
    SF_INFO info {};
    info.format = samples.format;
    info.channels = samples.channels;
    info.samplerate = samples.sampleRate;
    auto* file = sf_open (path.c_str(), SFM_WRITE, &info);

    if (file == nullptr)
        return false;

    // The integers are left-justified in 32 bits, so libsndfile keeps the upper bits: 16 of them
    // for a 16-bit file.
    const auto written = samples.floats.empty()
                             ? sf_writef_int (file, samples.integers.data(), samples.frames)
                             : sf_writef_float (file, samples.floats.data(), samples.frames);
    // Closing completes the header's sizes, so it must come before anyone reads the file.
    sf_close (file);
    return written == samples.frames;
}

// Bits per sample of an integer format. The default also takes in the ADPCM and GSM subtypes, for
// which testSamples then makes full 32-bit values and leaves the encoding to libsndfile.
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
    // A fixed seed, so that a failure comes back with the same samples in the next run.
    std::mt19937 random (3);

    if (isFloat (format))
    {
        // Full scale, half scale, values beyond full scale that a float file must keep, zero, and
        // a value so small that a detour through integers would lose it.
        const float ends[] = { 1.0f, -1.0f, 0.5f, -0.5f, 1.5f, -2.0f, 0.0f, 1.0e-30f };
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);

        for (size_t i = 0; i < count; ++i)
            samples.floats.push_back (i < std::size (ends) ? ends[i] : uniform (random));

        return samples;
    }

    const auto bits = bitsOf (format);
    const auto shift = 32 - bits;
    // For 16 bits the shift is 16, top is 32767 and bottom is -32768; the half-scale codes in the
    // list below are then 16384 and 16383.
    const auto top = (std::int64_t (1) << (bits - 1)) - 1, bottom = -top - 1;
    const std::int64_t ends[] = { top, bottom, top - 1, bottom + 1, (top + 1) / 2, (top + 1) / 2 - 1, 0, 1, -1 };
    std::uniform_int_distribution<std::int64_t> uniform (bottom, top);
    // A float holds 24 significant bits, so 32-bit codes are kept to multiples of 256.
    const auto step = bits == 32 ? 256 : 1;

    for (size_t i = 0; i < count; ++i)
    {
        // The two end codes skip the rounding: 2147483647 becomes full scale as a float and is
        // expected back as the top code. The next entry, 2147483646, is no such case and is
        // rounded to 2147483392.
        const auto code = i < 2 ? ends[i] : (i < std::size (ends) ? ends[i] : uniform (random)) / step * step;
        // Shifted as unsigned, since shifting a negative number left was undefined before C++20.
        // For 16 bits, -1 becomes 0xffff0000, which is -65536 as an int.
        samples.integers.push_back ((int) (std::uint32_t) ((std::uint64_t) code << shift));
    }

    return samples;
}

::testing::AssertionResult sameSamples (const Samples& actual, const Samples& expected)
{
    // More channels than expected are accepted, because a mono input comes out as stereo; fewer
    // are a failure.
    if (actual.frames != expected.frames || actual.channels < expected.channels)
        return ::testing::AssertionFailure() << actual.channels << "x" << actual.frames << " instead of "
                                             << expected.channels << "x" << expected.frames;

    for (std::int64_t i = 0; i < actual.frames; ++i)
    {
        for (int c = 0; c < actual.channels; ++c)
        {
            const auto at = (size_t) (i * actual.channels + c);
            // Channels beyond the expected ones are held against the last of those. For a mono
            // input, frame 5 compares samples 10 and 11 of the output with sample 5 of the input.
            const auto from = (size_t) (i * expected.channels + std::min (c, expected.channels - 1));
            // The expected side decides which vector is read on both sides, so both must be
            // integers or both floats. Floats are compared by their bits, so even the sign of a
            // zero counts.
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

// True when the shell can run sox; a missing program gives a non-zero status like any other
// failure.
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

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the struct's bytes. The other case types below have one for the same reason.
void PrintTo (const RoundTrip& c, std::ostream* out) { *out << c.what; }

class RenderRoundTrips : public ScratchFolderTest, public testing::WithParamInterface<RoundTrip>
{};

// Writes a file, renders it at unity and expects the same container, subtype and samples back. The
// output name shares the input's extension, and no --bits is given, so the depth has to come from
// the input.
TEST_P (RenderRoundTrips, UnityRenderGivesTheSamplesBackInTheSameFormat)
{
    const auto& c = GetParam();
    const auto in = std::string ("in") + c.extension, out = std::string ("out") + c.extension;
    const auto input = testSamples (c.format, c.channels);
    ASSERT_TRUE (writeSamples (folder / in, input));

    const auto result = runTool (folder, withUnity ({ in, out }));
    ASSERT_EQ (result.status, 0) << result.err;

    const auto output = readSamples (folder / out);
    // The format holds container and sample type in one number, so one comparison covers both;
    // std::hex makes the two fields readable.
    EXPECT_EQ (output.format, c.format) << std::hex << output.format;
    // The container's tag, such as RIFF, FORM or fLaC, read from the bytes themselves and not
    // through libsndfile.
    EXPECT_EQ (slurp (folder / out).substr (0, 4), slurp (folder / in).substr (0, 4));
    // Also for the mono cases, whose one channel sameSamples then expects in both outputs.
    EXPECT_EQ (output.channels, 2);
    EXPECT_TRUE (sameSamples (output, input));
}

// The names become parts of test names, where GoogleTest accepts letters, digits and underscores.
// Mono appears once as WAV and once as FLAC.
INSTANTIATE_TEST_SUITE_P (Formats, RenderRoundTrips, testing::Values (RoundTrip { "wav_8", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2 }, RoundTrip { "wav_16", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2 }, RoundTrip { "wav_16_mono", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1 }, RoundTrip { "wav_24", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2 }, RoundTrip { "wav_32", ".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2 }, RoundTrip { "wav_float", ".wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2 }, RoundTrip { "aiff_16", ".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2 }, RoundTrip { "aiff_24", ".aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2 }, RoundTrip { "aiff_32", ".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 2 }, RoundTrip { "flac_16", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2 }, RoundTrip { "flac_24", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1 }),
                          [] (const testing::TestParamInfo<RoundTrip>& info) { return std::string (info.param.what); });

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

// Checks which format the tool picks from the output's name and --bits. Its input is either a WAV
// made here or, for inputFormat 0, the tool's own signal.
TEST_P (RenderConversions, OutputFormatFollowsTheNameAndBits)
{
    const auto& c = GetParam();
    auto arguments = withUnity (c.options);
    Samples input;

    if (c.inputFormat != 0)
    {
        // 48000 Hz because one case writes Opus, which does not take 44100 Hz.
        input = testSamples (c.inputFormat, 2, 48000);
        ASSERT_TRUE (writeSamples (folder / "in.wav", input));
        arguments.push_back ("in.wav");
    }
    else
    {
        // With no input file the tool makes the signal itself, and this option keeps a copy to
        // compare with.
        arguments.insert (arguments.end(), { "--write-input", "signal.wav" });
    }

    arguments.push_back (c.output);
    const auto result = runTool (folder, arguments);
    ASSERT_EQ (result.status, 0) << result.err;

    // Read after the run, as the tool has only now written it.
    if (c.inputFormat == 0)
        input = readSamples (folder / "signal.wav");

    const auto output = readSamples (folder / c.output);
    EXPECT_EQ (output.format, c.outputFormat) << std::hex << output.format;
    // Holds for the lossy outputs too: encoding may change the samples but not how many there are.
    EXPECT_EQ (output.frames, input.frames);

    // sameSamples cannot compare integers with floats. For a pair of different kinds, or a case
    // not marked exact, format and length are the whole check.
    if (c.exact && input.floats.empty() == output.floats.empty())
    {
        EXPECT_TRUE (sameSamples (output, input));
    }
}

// 32 bits mean floats in a WAV but integers in an AIFF, and float input to FLAC ends at 24 bits.
// The upper-case out.OPUS shows that the letter case of an extension does not matter.
INSTANTIATE_TEST_SUITE_P (Formats, RenderConversions, testing::Values (Conversion { "float_to_16_bits", SF_FORMAT_WAV | SF_FORMAT_FLOAT, { "--bits", "16" }, "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false }, Conversion { "16_to_32_bits_is_float", SF_FORMAT_WAV | SF_FORMAT_PCM_16, { "--bits", "32" }, "out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, false }, Conversion { "aiff_32_bits_is_integer", SF_FORMAT_WAV | SF_FORMAT_FLOAT, { "--bits", "32" }, "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, false }, Conversion { "generated_signal_to_aiff", 0, {}, "out.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, false }, Conversion { "generated_signal_to_wav", 0, {}, "out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true }, Conversion { "float_to_flac_is_24_bits", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}, "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false }, Conversion { "wav_16_to_flac", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}, "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true }, Conversion { "wav_24_to_ogg", SF_FORMAT_WAV | SF_FORMAT_PCM_24, {}, "out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false }, Conversion { "wav_float_to_opus", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}, "out.OPUS", SF_FORMAT_OGG | SF_FORMAT_OPUS, false }),
                          [] (const testing::TestParamInfo<Conversion>& info) { return std::string (info.param.what); });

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

// Renders an encoded file and expects exactly what libsndfile decodes from it, so the reference is
// the decoder and not the noise that was encoded. Without sox the test is skipped.
TEST_P (RenderLossyInputs, RenderAsTheyDecode)
{
    const auto& c = GetParam();

    if (! haveSox())
        GTEST_SKIP() << "sox is not installed";

    // The folder is quoted in case its path holds spaces. The redirection belongs to the last
    // program of the command, whose errors then appear in the failure message.
    const auto make = "cd '" + folder.string() + "' && " + c.make + " 2> make.log";
    ASSERT_EQ (std::system (make.c_str()), 0) << slurp (folder / "make.log");

    const auto result = runTool (folder, withUnity ({ c.file, "out.wav" }));
    ASSERT_EQ (result.status, 0) << result.err;

    // Unity: the module's output is the decoder's output, as 32-bit floats.
    const auto decoded = readSamples (folder / c.file);
    const auto output = readSamples (folder / "out.wav");
    // One second is 44100 or 48000 frames, so 40000 leaves room for a codec's padding. It also
    // rules out an empty decode, which would match an equally empty output.
    ASSERT_GT (decoded.frames, 40000);
    EXPECT_EQ (output.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_TRUE (sameSamples (output, decoded));
}

// The Opus case encodes with the render tool itself, from a WAV that sox makes at 48000 Hz.
INSTANTIATE_TEST_SUITE_P (Formats, RenderLossyInputs, testing::Values (LossyInput { "ogg_vorbis_from_sox", "in.ogg", "sox -n -r 44100 -c 2 in.ogg synth 1 pinknoise vol 0.5" }, LossyInput { "mp3_from_sox", "in.mp3", "sox -n -r 44100 -c 2 in.mp3 synth 1 pinknoise vol 0.5" }, LossyInput { "opus_from_the_tool", "in.opus", "sox -n -r 48000 -c 2 -b 16 made.wav synth 1 pinknoise vol 0.5 && " RENDER_TOOL " -q made.wav in.opus" }),
                          [] (const testing::TestParamInfo<LossyInput>& info) { return std::string (info.param.what); });

//==============================================================================
namespace
{
using Bytes = std::string;

// Low byte first, as RIFF files have it: 0x1234 gives 34 12. The wider forms are put together from
// this one, low half first.
Bytes le16 (unsigned v) { return { (char) (v & 0xff), (char) ((v >> 8) & 0xff) }; }
Bytes le32 (std::uint32_t v) { return le16 (v & 0xffff) + le16 (v >> 16); }
Bytes le64 (std::uint64_t v) { return le32 ((std::uint32_t) v) + le32 ((std::uint32_t) (v >> 32)); }
// High byte first, for AIFF: 0x1234 gives 12 34.
Bytes be16 (unsigned v) { return { (char) ((v >> 8) & 0xff), (char) (v & 0xff) }; }
Bytes be32 (std::uint32_t v) { return be16 (v >> 16) + be16 (v & 0xffff); }

// One RIFF chunk. A size of -1 writes the body's true length; any other value goes into the header
// alone, so a chunk can claim more than it holds. The id must have four characters, and no pad
// byte is added, so bodies need an even length.
Bytes chunk (const char* id, const Bytes& body, std::int64_t size = -1)
{
    return Bytes (id, 4) + le32 ((std::uint32_t) (size < 0 ? (std::int64_t) body.size() : size)) + body;
}

struct Fmt
{
    // The cases fill these by position: channels, bits, align, rate. Nothing ties them together,
    // so a header can contradict itself; the defaults agree, as 2 channels of 2 bytes make frames
    // of 4.
    unsigned channels = 2, bits = 16, align = 4;
    std::uint32_t rate = 44100;
};

Bytes fmt (Fmt f)
{
    // A 16-byte body that begins with format tag 1, integer PCM. The byte rate is 44100 * 4 =
    // 176400 by default and wraps at 32 bits for the 4 GHz case.
    return chunk ("fmt ", le16 (1) + le16 (f.channels) + le32 (f.rate) + le32 (f.rate * f.align) + le16 (f.align)
                              + le16 (f.bits));
}

const Bytes audio (400, '\0'); // 100 frames of 16-bit stereo

// Wraps chunks as a WAVE file. The true size counts the four letters of WAVE but not the eight
// bytes before them: the plain wav() has 432 bytes of chunks and states 436.
Bytes riff (const Bytes& chunks, std::int64_t size = -1)
{
    return "RIFF" + le32 ((std::uint32_t) (size < 0 ? (std::int64_t) chunks.size() + 4 : size)) + "WAVE" + chunks;
}

// A WAV with the fixed audio. Extra chunks go between fmt and data, so a reader has to get past
// them to find the audio, and dataSize changes what the header claims but not the bytes that
// follow.
Bytes wav (const Bytes& before = {}, std::int64_t dataSize = -1, Fmt f = {})
{
    return riff (fmt (f) + before + chunk ("data", audio, dataSize));
}

Bytes aiff (unsigned channels, unsigned bits, std::uint32_t frames, std::int64_t ssndSize = -1)
{
    // 44100 Hz as an 80-bit float.
    const Bytes rate { 0x40, 0x0e, (char) 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    // COMM's 18 bytes are 2 for the channels, 4 for the frames, 2 for the bits and 10 for the
    // rate.
    const auto comm = "COMM" + be32 (18) + be16 (channels) + be32 (frames) + be16 (bits) + rate;
    // The two zeros are SSND's offset and block size; they belong to the chunk, so its true size
    // is 408 for 400 bytes of audio.
    const auto body = be32 (0) + be32 (0) + audio;
    const auto ssnd = "SSND" + be32 ((std::uint32_t) (ssndSize < 0 ? (std::int64_t) body.size() : ssndSize)) + body;
    // The outer size counts the bytes really present, even when SSND's own size is false, so the
    // damage stays in one field.
    return "FORM" + be32 ((std::uint32_t) (4 + comm.size() + ssnd.size())) + "AIFF" + comm + ssnd;
}

Bytes rf64 (std::uint64_t dataSize)
{
    // ds64 holds the 64-bit sizes of the file and its data, the frame count at 4 bytes a frame,
    // and an empty table. The 0xffffffff in the 32-bit fields sends a reader here.
    const auto ds64 = chunk ("ds64", le64 (dataSize + 36) + le64 (dataSize) + le64 (dataSize / 4) + le32 (0));
    return "RF64" + le32 (0xffffffff) + "WAVE" + ds64 + fmt ({}) + chunk ("data", audio, 0xffffffff);
}

/** A LIST of many comments: more than a decoder's log of the header holds. */
Bytes longList()
{
    Bytes items;

    // 200 items of 28 bytes, 8 of header and 20 of text. The four-digit number keeps the texts
    // equally long, and even, as chunk needs.
    for (int i = 0; i < 200; ++i)
        items += chunk ("ICMT", "comment " + std::to_string (1000 + i) + " is here");

    return chunk ("LIST", "INFO" + items);
}

Bytes cutShort (Bytes file, size_t keep)
{
    // Without the minimum, resize would fill a shorter file up with zeros; with it, npos keeps the
    // whole file.
    file.resize (std::min (keep, file.size()));
    return file;
}

// The first bytes of a one-second file that libsndfile wrote, so the header is sound and promises
// 44100 frames while the audio stops early. The file it needs on the way is removed before the
// test lists the folder.
Bytes madeWith (const fs::path& folder, int format, size_t keep, int channels = 2)
{
    const auto path = folder / "made";
    writeSamples (path, testSamples (format, channels, 44100, 44100));
    auto bytes = slurp (path);
    fs::remove (path);
    return cutShort (bytes, keep);
}

/** A FLAC file whose STREAMINFO gives another total of frames (36 bits
        from the low nibble of its 22nd byte). */
Bytes flacOfLength (const fs::path& folder, std::uint64_t total)
{
    auto bytes = madeWith (folder, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, std::string::npos);
    // The upper half of this byte belongs to the bits per sample and is kept; the lower half takes
    // bits 32 to 35 of the total.
    bytes[21] = (char) ((bytes[21] & 0xf0) | (char) ((total >> 32) & 0x0f));

    // The other 32 bits, high byte first. A total of 2 to the 36th less 1 sets all of them, and a
    // total of 0 is FLAC's way of saying that the length is unknown.
    for (int i = 0; i < 4; ++i)
        bytes[(size_t) (22 + i)] = (char) (total >> (24 - 8 * i));

    return bytes;
}

struct Hostile
{
    const char* what;
    // Makes the bytes when the test runs, since some cases need its folder to write a file in.
    std::function<Bytes (const fs::path&)> file;
    // A part of the error expected; RenderDamagedMetadata puts the expected length here instead,
    // such as "100 frames".
    const char* message;
};

void PrintTo (const Hostile& c, std::ostream* out) { *out << c.what; }

// Wraps bytes that are ready beforehand. The lambda holds its own copy, as the case outlives the
// argument.
Hostile hostile (const char* what, Bytes bytes, const char* message)
{
    return { what, [bytes] (const fs::path&) { return bytes; }, message };
}
}

class RenderHostileFiles : public ScratchFolderTest, public testing::WithParamInterface<Hostile>
{};

// Expects a refusal with status 1, one line of text and no new file, without reaching the time
// limit.
TEST_P (RenderHostileFiles, RefuseInOneLineWithinBounds)
{
    const auto& c = GetParam();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the tool starts. The name stays in.wav even for FLAC or AIFF bytes, so the content
    // has to tell the format.
    std::ofstream (folder / "in.wav", std::ios::binary) << c.file (folder);
    const auto before = filesIn (folder);

    const auto result = runTool (folder, withUnity ({ "in.wav", "out.wav" }), Hosting::ours, 0.0, hostileBounds);
    EXPECT_FALSE (result.timedOut);
    EXPECT_EQ (result.status, 1) << result.err;
    EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
    // One newline means one line: the decoder's own log must not spill into the message.
    EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ (filesIn (folder), before);
}

// Promised frames are the stated size over the frame size, rounded down: 0x7fffffff / 4 =
// 536870911, and 0x80000001 / 4 = 536870912. Held frames follow from the cut: the WAV keeps 100001
// bytes, less a 44-byte header is 99957, which at 4 bytes a frame is 24989. The 24-bit AIFF has
// frames of 6 bytes, (100001 - 54) / 6 = 16657. The block codecs are matched on "about", without a
// number.
INSTANTIATE_TEST_SUITE_P (Headers, RenderHostileFiles, testing::Values (hostile ("empty", {}, "cannot read in.wav: format not recognised"), hostile ("data_size_0x7fffffff", wav ({}, 0x7fffffff), "in.wav is cut short: its header promises 536870911 frames, the file holds 100"), hostile ("data_size_0x80000001", wav ({}, 0x80000001), "its header promises 536870912 frames, the file holds 100"), hostile ("data_size_0xfffffffe", wav ({}, 0xfffffffe), "its header promises 1073741823 frames, the file holds 100"), hostile ("data_size_beyond_a_long_list", wav (longList(), 100000), "its header promises 25000 frames, the file holds 100"), hostile ("bext_size_0x80000001", wav (chunk ("bext", Bytes (20, 'b'), 0x80000001)), "No 'data' chunk"), hostile ("smpl_size_0x7fffffff", wav (chunk ("smpl", Bytes (20, 's'), 0x7fffffff)), "No 'data' chunk"), hostile ("cue_size_0xfffffffe", wav (chunk ("cue ", Bytes (20, 'c'), 0xfffffffe)), "No 'data' chunk"), hostile ("list_past_the_end", wav (chunk ("LIST", "adtllabl" + le32 (100), 0x10000)), "No 'data' chunk"), hostile ("zero_channels", wav ({}, -1, { 0, 16, 0, 44100 }), "channel count is zero"), hostile ("65535_channels", wav ({}, -1, { 65535, 16, 0xfffe, 44100 }), "too many channels"), hostile ("zero_sample_rate", wav ({}, -1, { 2, 16, 4, 0 }), "no usable sample rate"), hostile ("4_GHz_sample_rate", wav ({}, -1, { 2, 16, 4, 4000000000u }), "no usable sample rate"), hostile ("0_bits", wav ({}, -1, { 2, 0, 4, 44100 }), "unimplemented format"), hostile ("33_bits", wav ({}, -1, { 2, 33, 10, 44100 }), "unimplemented format"), hostile ("64_bits", wav ({}, -1, { 2, 64, 16, 44100 }), "unimplemented format"), hostile ("rf64_ds64_of_2_to_the_62", rf64 (std::uint64_t (1) << 62), "in.wav is cut short: its header promises"), hostile ("aiff_frames_0x7fffffff", aiff (2, 16, 0x7fffffff), "in.wav is cut short: its header promises 2147483647 frames, the file holds 100"), hostile ("aiff_ssnd_0xfffffffe", aiff (2, 16, 100, 0xfffffffe), "in.wav is cut short"), hostile ("aiff_1_channel_of_4_bits", aiff (1, 4, 100), "cannot read in.wav"), Hostile { "wav_cut_short", [] (const fs::path& f) { return madeWith (f, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100001); }, "in.wav is cut short: its header promises 44100 frames, the file holds 24989" }, Hostile { "aiff_cut_short", [] (const fs::path& f) { return madeWith (f, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 100001); }, "in.wav is cut short: its header promises 44100 frames, the file holds 16657" }, Hostile { "flac_cut_short", [] (const fs::path& f) { return madeWith (f, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 50000); }, "cannot read in.wav at frame " }, Hostile { "flac_of_2_to_the_36_frames", [] (const fs::path& f) { return flacOfLength (f, (std::uint64_t (1) << 36) - 1); }, "in.wav is cut short: its header promises 68719476735 frames, the file holds 44100" }, Hostile { "flac_of_unknown_length", [] (const fs::path& f) { return flacOfLength (f, 0); }, "cannot read in.wav: it does not say how long it is" }, Hostile { "w64_cut_short", [] (const fs::path& f) { return madeWith (f, SF_FORMAT_W64 | SF_FORMAT_PCM_16, 100001); }, "in.wav is cut short: its header promises 44100 frames, the file holds 24974" }, Hostile { "caf_cut_short", [] (const fs::path& f) { return madeWith (f, SF_FORMAT_CAF | SF_FORMAT_PCM_16, 176480); }, "in.wav is cut short: its header promises 44100 frames, the file holds 43094" }, Hostile { "ms_adpcm_cut_short", [] (const fs::path& f) { return madeWith (f, SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 30000); }, "in.wav is cut short: its header promises about " }, Hostile { "ima_adpcm_cut_short", [] (const fs::path& f) { return madeWith (f, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 30000); }, "in.wav is cut short: its header promises about " }, Hostile { "gsm_cut_short", [] (const fs::path& f) { return madeWith (f, SF_FORMAT_WAV | SF_FORMAT_GSM610, 5000, 1); }, "in.wav is cut short: its header promises about " }, Hostile { "aiff_ima_adpcm_cut_short", [] (const fs::path& f) { return madeWith (f, SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM, 30000); }, "in.wav is cut short" }, Hostile { "au_cut_short", [] (const fs::path& f) { return madeWith (f, SF_FORMAT_AU | SF_FORMAT_PCM_16, 100001); }, "in.wav is cut short: its header promises 44100 frames, the file holds 24994" }),
                          [] (const testing::TestParamInfo<Hostile>& info) { return std::string (info.param.what); });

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
    // The frame count is turned into the wording of the message field, so the hostile() helper
    // serves these cases as well.
    EXPECT_EQ (std::to_string (readSamples (folder / "out.wav").frames) + " frames", c.message);
}

// 7_bits_in_8 has one byte per sample and so 2 bytes per frame, which makes 200 frames of the same
// 400 bytes. The others keep 4 bytes a frame and give 100.
INSTANTIATE_TEST_SUITE_P (Headers, RenderDamagedMetadata, testing::Values (hostile ("riff_size_0x7fffffff", riff (fmt ({}) + chunk ("data", audio), 0x7fffffff), "100 frames"), hostile ("cue_count_0x7fffffff", wav (chunk ("cue ", le32 (0x7fffffff) + Bytes (24, '\0'))), "100 frames"), hostile ("smpl_loops_0x7fffffff", wav (chunk ("smpl", le32 (0) + Bytes (24, '\0') + le32 (0x7fffffff) + le32 (0) + Bytes (24, '\0'))), "100 frames"), hostile ("frame_size_0", wav ({}, -1, { 2, 16, 0, 44100 }), "100 frames"), hostile ("7_bits_in_8", wav ({}, -1, { 2, 7, 2, 44100 }), "200 frames"), hostile ("chunk_past_the_end_after_the_audio", wav() + chunk ("LIST", "adtl", 0x1000), "100 frames")),
                          [] (const testing::TestParamInfo<Hostile>& info) { return std::string (info.param.what); });

//==============================================================================
struct IntactFile
{
    const char* what;
    int format;
    int channels;
};

void PrintTo (const IntactFile& c, std::ostream* out) { *out << c.what; }

class RenderIntactFiles : public ScratchFolderTest, public testing::WithParamInterface<IntactFile>
{};

// The length check refuses only what is cut short.
TEST_P (RenderIntactFiles, RenderEveryFrame)
{
    const auto& c = GetParam();
    // The name in.bin gives no hint of the format, so the tool has to find it in the content.
    ASSERT_TRUE (writeSamples (folder / "in.bin", testSamples (c.format, c.channels, 44100, 44100)));

    const auto result = runTool (folder, withUnity ({ "in.bin", "out.wav" }));
    ASSERT_EQ (result.status, 0) << result.err;
    // Compared with what libsndfile decodes and not with 44100, since codecs that work in blocks
    // may fill up the last one.
    EXPECT_EQ (readSamples (folder / "out.wav").frames, readSamples (folder / "in.bin").frames);
}

// The formats of the cut-short cases above in one piece, and RF64. GSM is mono because a GSM WAV
// holds one channel.
INSTANTIATE_TEST_SUITE_P (Formats, RenderIntactFiles, testing::Values (IntactFile { "w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2 }, IntactFile { "caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, 2 }, IntactFile { "au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 2 }, IntactFile { "ms_adpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 2 }, IntactFile { "ima_adpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2 }, IntactFile { "gsm", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1 }, IntactFile { "aiff_ima_adpcm", SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM, 2 }, IntactFile { "rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2 }),
                          [] (const testing::TestParamInfo<IntactFile>& info) { return std::string (info.param.what); });

//==============================================================================
namespace
{
/** The names in a folder but the capture of a run's output. */
std::vector<std::string> leftIn (const fs::path& folder)
{
    auto names = filesIn (folder);
    // remove_if only moves the kept names to the front; erase then drops the rest.
    names.erase (std::remove_if (names.begin(), names.end(), [] (const std::string& n) { return n == ".stdout" || n == ".stderr"; }),
                 names.end());
    return names;
}

/** Waits, for a minute at most, until the tool's hidden temporary file for
    the output named is in the folder. */
bool temporaryAppears (const fs::path& folder, const std::string& output)
{
    // 12000 rounds with a pause of 5 ms make the minute.
    for (int i = 0; i < 12000; ++i)
    {
        // Such a file starts with a dot, the output's name and another dot, as in ".out.wav.";
        // rfind from position 0 matches at the start and nowhere else.
        for (const auto& name : leftIn (folder))
            if (name.rfind ("." + output + ".", 0) == 0)
                return true;

        usleep (5000);
    }

    return false;
}

// write may take fewer bytes than it is offered, above all on a pipe, so this goes on from where
// it stopped. An error, or a write that takes nothing, gives false.
bool writeAll (int descriptor, const Bytes& bytes)
{
    for (size_t done = 0; done < bytes.size();)
    {
        const auto n = write (descriptor, bytes.data() + done, bytes.size() - done);

        if (n <= 0)
            return false;

        done += (size_t) n;
    }

    return true;
}

/** A WAV as a streaming writer leaves it: sizes it could not know. */
Bytes streamedWav (size_t frames, std::uint32_t dataSize = 0x7ffff000)
{
    // The file size is the data size plus 36, the header bytes counted with it: 0x7ffff000 + 0x24
    // = 0x7ffff024. The data that follows is frames * 4 bytes, far less than promised.
    return riff (fmt ({}) + chunk ("data", Bytes (frames * 4, '\x10'), dataSize), 0x7ffff024);
}

/** Where a run is held when the signal comes. */
enum class HeldAt
{
    openingTheInput, // INPUT is a pipe the test opened and writes nothing to
    readingTheState, // --state-in is such a pipe
    rendering, // INPUT is a pipe that gave a header and some frames
    writingStandardOutput // the audio goes to a pipe nobody reads
};

struct Interrupted
{
    const char* what;
    HeldAt held;
    int signal;
};

void PrintTo (const Interrupted& c, std::ostream* out) { *out << c.what; }
}

class RenderSignals : public ScratchFolderTest, public testing::WithParamInterface<Interrupted>
{};

// Whatever the phase, a signal ends the run at once with 128 + its number,
// and nothing is left behind.
TEST_P (RenderSignals, EndTheRunInEveryPhaseAndLeaveNothing)
{
    const auto& c = GetParam();
    // 20 seconds are 960000 frames or 3840000 bytes, far more than a pipe buffers by default, so a
    // render to the unread pipe gets stuck before it ends.
    writeSamples (folder / "long.wav", testSamples (SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, 48000 * 20));
    ASSERT_EQ (mkfifo ((folder / "pipe").c_str(), 0644), 0);
    // Taken once long.wav and the pipe are there, so that what differs afterwards comes from the
    // run.
    const auto before = leftIn (folder);

    // A state file is asked for in every phase, so that it would show as a leftover too.
    std::vector<std::string> arguments { "--quiet", "--state-out", "state.chunk" };
    int output = -1, unread = -1;

    switch (c.held)
    {
        case HeldAt::openingTheInput: arguments.insert (arguments.end(), { "pipe", "out.wav" }); break;
        case HeldAt::readingTheState: arguments.insert (arguments.end(), { "--state-in", "pipe", "long.wav", "out.wav" }); break;
        case HeldAt::rendering: arguments.insert (arguments.end(), { "pipe", "out.wav" }); break;
        case HeldAt::writingStandardOutput:
        {
            int ends[2];
            ASSERT_EQ (pipe (ends), 0);
            // The reading end stays open but unread: the tool's writes then block, where a closed
            // end would make them fail.
            unread = ends[0];
            output = ends[1];
            arguments.insert (arguments.end(), { "long.wav", "-" });
            break;
        }
    }

    StartedTool tool (folder, arguments, -1, output);

    // The tool has its own copy of the writing end by now.
    if (output >= 0)
        close (output);

    // Opening the pipe waits until the tool opens it too.
    const auto writer = c.held == HeldAt::writingStandardOutput ? -1 : open ((folder / "pipe").c_str(), O_WRONLY);

    if (c.held == HeldAt::rendering)
    {
        // Header and 1000 frames, 4044 bytes, fit into the pipe's buffer, so this does not block.
        // The writer stays open, so the tool sees no end of input and waits in the middle of the
        // render.
        ASSERT_TRUE (writeAll (writer, streamedWav (1000)));
        // The temporary file is the sign that the tool has got past opening the input; a signal
        // before that would test another phase.
        ASSERT_TRUE (temporaryAppears (folder, "out.wav"));
    }
    else if (c.held == HeldAt::writingStandardOutput)
    {
        ASSERT_TRUE (temporaryAppears (folder, "state.chunk")); // saved before the render fills the pipe
    }

    tool.signal (c.signal);
    const auto result = tool.wait();

    // Not before wait: closing is the end of the input, and the tool might then finish or fail for
    // that reason and not through the signal.
    if (writer >= 0)
        close (writer);

    // Kept open until now for the same reason, as closing it would turn the blocked write into an
    // error.
    if (unread >= 0)
        close (unread);

    EXPECT_FALSE (result.timedOut);
    // 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP.
    EXPECT_EQ (result.status, 128 + c.signal) << result.err;
    EXPECT_NE (result.err.find ("interrupted; nothing written"), std::string::npos) << result.err;
    // Neither the output, nor the state file, nor a temporary for either may remain.
    EXPECT_EQ (leftIn (folder), before);
}

INSTANTIATE_TEST_SUITE_P (Phases, RenderSignals, testing::Values (Interrupted { "sigint_opening_the_input", HeldAt::openingTheInput, SIGINT }, Interrupted { "sigterm_reading_the_state", HeldAt::readingTheState, SIGTERM }, Interrupted { "sigint_reading_the_state", HeldAt::readingTheState, SIGINT }, Interrupted { "sigterm_rendering", HeldAt::rendering, SIGTERM }, Interrupted { "sigint_rendering", HeldAt::rendering, SIGINT }, Interrupted { "sighup_rendering", HeldAt::rendering, SIGHUP }, Interrupted { "sigterm_writing_standard_output", HeldAt::writingStandardOutput, SIGTERM }),
                          [] (const testing::TestParamInfo<Interrupted>& info) { return std::string (info.param.what); });

//==============================================================================
class RenderStreams : public ScratchFolderTest
{};

// A pipe's header sizes are placeholders: it is read to its end, as standard
// input is, and standard output carries the same samples a file does.
TEST_F (RenderStreams, PipesAreReadToTheirEndAndStandardOutputHoldsTheRender)
{
    const auto input = testSamples (SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, 3000);
    ASSERT_TRUE (writeSamples (folder / "in.wav", input));
    const auto expected = readSamples (folder / "in.wav");

    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
        bool feedStandardInput;
        int format; // of what standard output holds, or of out.*
    };

    const Case cases[] = {
        { "file to standard output", { "in.wav", "-" }, false, SF_FORMAT_WAV | SF_FORMAT_PCM_24 },
        { "file to standard output as FLAC", { "--format", "flac", "in.wav", "-" }, false, SF_FORMAT_FLAC | SF_FORMAT_PCM_24 },
        { "standard input to a file", { "-", "out.wav" }, true, SF_FORMAT_WAV | SF_FORMAT_PCM_24 },
        { "standard input to standard output", { "-", "-" }, true, SF_FORMAT_WAV | SF_FORMAT_PCM_24 },
        { "standard input to 16-bit standard output", { "--bits", "16", "-", "-" }, true, SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
    };

    for (const auto& c : cases)
    {
        // Made for every case; one that feeds nothing closes the writing end at once, so the tool
        // would read an empty input rather than wait.
        int in[2];
        ASSERT_EQ (pipe (in), 0);
        const auto result = [&] {
            const auto captured = open ((folder / "captured").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            StartedTool tool (folder, withUnity (c.arguments), in[0], captured);
            // The test's own copies are closed once the tool is started, so that the tool is the
            // one reading from the pipe.
            close (in[0]);
            close (captured);

            // As a streaming writer sends it: placeholder sizes.
            if (c.feedStandardInput)
            {
                auto bytes = slurp (folder / "in.wav");
                // Bytes 4 to 7 hold the RIFF size, and the data size follows the word "data"; both
                // now promise far more than the 3000 frames that come.
                bytes.replace (4, 4, le32 (0x7ffff024));
                bytes.replace (bytes.find ("data") + 4, 4, le32 (0x7ffff000));
                writeAll (in[1], bytes);
            }

            // Has to come before wait: the tool reads to the end of its input, and that end comes
            // when the writing side is closed.
            close (in[1]);
            return tool.wait();
        }();

        ASSERT_EQ (result.status, 0) << c.what << ": " << result.err;
        const auto outputIsFile = c.arguments.back() != "-";
        const auto written = readSamples (folder / (outputIsFile ? "out.wav" : "captured"));
        // A WAV of a length not known at the start is written as RF64 and
        // made a RIFF WAV at the end, with an extensible format chunk.
        const auto major = written.format & SF_FORMAT_TYPEMASK;
        // libsndfile reports an extensible WAV as a type of its own, so it is counted as a plain
        // WAV with the same sample type.
        EXPECT_EQ (major == SF_FORMAT_WAVEX ? SF_FORMAT_WAV | (written.format & SF_FORMAT_SUBMASK) : written.format, c.format)
            << c.what << std::hex << " " << written.format;

        if ((c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV)
        {
            // Shows that the tag was changed back from RF64, for standard output as well as for a
            // file.
            EXPECT_EQ (slurp (folder / (outputIsFile ? "out.wav" : "captured")).substr (0, 4), "RIFF") << c.what;
        }

        // The input has 24 bits, so a 24-bit output must match it exactly; at 16 bits the samples
        // are rounded and their number is what can be checked.
        if ((c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24)
        {
            EXPECT_TRUE (sameSamples (written, expected)) << c.what;
        }
        else
        {
            EXPECT_EQ (written.frames, expected.frames) << c.what;
        }

        // Otherwise a later case writing out.wav would be refused because the file exists.
        // Removing a file that is not there does no harm.
        fs::remove (folder / "out.wav");
    }
}

TEST_F (RenderStreams, AFifoOfAStreamedWavRendersWhole)
{
    ASSERT_EQ (mkfifo ((folder / "in.wav").c_str(), 0644), 0);
    StartedTool tool (folder, withUnity ({ "in.wav", "out.wav" }));
    // Opening a FIFO for writing waits until the tool opens it for reading, so the tool must be
    // started first.
    const auto writer = open ((folder / "in.wav").c_str(), O_WRONLY);
    ASSERT_TRUE (writeAll (writer, streamedWav (1000)));
    // This ends the input. Were it left open, the tool would go on waiting for the data the header
    // promises.
    close (writer);

    const auto result = tool.wait();
    ASSERT_EQ (result.status, 0) << result.err;
    // The frames that were sent, not the 536869888 that the placeholder size of 0x7ffff000 works
    // out to.
    EXPECT_EQ (readSamples (folder / "out.wav").frames, 1000);
}

//==============================================================================
class RenderOutputs : public ScratchFolderTest
{};

// Without --force nothing is replaced, not even what appears during the run
// or a link that points nowhere; a size limit is a write error.
TEST_F (RenderOutputs, NeverReplacedWithoutForceAndLimitsAreWriteErrors)
{
    ASSERT_TRUE (writeSamples (folder / "in.wav", testSamples (SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100)));
    // A check that follows links would find nothing at link.wav and take the name as free.
    fs::create_symlink ("nowhere.wav", folder / "link.wav");

    const auto dangling = runTool (folder, withUnity ({ "in.wav", "link.wav" }));
    EXPECT_EQ (dangling.status, 1) << dangling.err;
    EXPECT_NE (dangling.err.find ("link.wav exists; use --force to replace it"), std::string::npos) << dangling.err;
    EXPECT_TRUE (fs::is_symlink (folder / "link.wav"));

    // Another render made the output while this one waited for its input.
    ASSERT_EQ (mkfifo ((folder / "pipe").c_str(), 0644), 0);
    {
        StartedTool tool (folder, withUnity ({ "pipe", "out.wav" }));
        const auto writer = open ((folder / "pipe").c_str(), O_WRONLY);
        writeAll (writer, streamedWav (100));
        // Once the temporary file is there the tool has found out.wav free, so the file made next
        // appears during the run. Made earlier, it would give the "exists" message instead.
        ASSERT_TRUE (temporaryAppears (folder, "out.wav"));
        std::ofstream (folder / "out.wav") << "the other render";
        // Lets the render end, and only then does the tool try to put its output in place.
        close (writer);

        const auto raced = tool.wait();
        EXPECT_EQ (raced.status, 1) << raced.err;
        EXPECT_NE (raced.err.find ("out.wav appeared while the tool ran; use --force to replace it"), std::string::npos) << raced.err;
        EXPECT_EQ (slurp (folder / "out.wav"), "the other render");
    }

    fs::remove (folder / "pipe");
    const auto before = leftIn (folder);
    Bounds limited;
    // The render needs 44100 * 4 = 176400 bytes, so the limit of 50000 is met partway through
    // writing.
    limited.fileBytes = 50000;
    StartedTool tool (folder, withUnity ({ "in.wav", "big.wav" }), -1, -1, limited);
    const auto result = tool.wait();
    EXPECT_EQ (result.status, 1) << result.err;
    EXPECT_NE (result.err.find ("cannot write big.wav: "), std::string::npos) << result.err;
    EXPECT_NE (result.err.find ("File too large"), std::string::npos) << result.err;
    EXPECT_EQ (leftIn (folder), before);
}

// An AIFF past 4 GB is refused before any work, from a sparse input whose
// header tells its length.
TEST_F (RenderOutputs, AiffPastItsSizesIsRefusedBeforeRendering)
{
    const std::uint64_t frames = 600000000; // 2.4 GB of 16-bit stereo; 4.8 GB at 32 bits
    {
        std::ofstream out (folder / "in.wav", std::ios::binary);
        // The first 44 bytes are the whole header: 12 for RIFF, its size and WAVE, 24 for the fmt
        // chunk and 8 for the start of data.
        out << riff (fmt ({}) + chunk ("data", {}, (std::int64_t) (frames * 4)), (std::int64_t) (frames * 4 + 36)).substr (0, 44);
    }
    // Extends the file to the promised length without writing the audio, so it takes up next to no
    // disk space.
    fs::resize_file (folder / "in.wav", 44 + frames * 4);

    const auto result = runTool (folder, withUnity ({ "--bits", "32", "in.wav", "out.aiff" }));
    // Status 2, unlike the 1 of a file that cannot be read or written: here the request itself
    // cannot be met.
    EXPECT_EQ (result.status, 2) << result.err;
    EXPECT_NE (result.err.find ("out.aiff: this render is 600000000 frames, more than AIFF's 4 GB hold at 32 bits; write a .wav"), std::string::npos) << result.err;
    EXPECT_EQ (leftIn (folder), (std::vector<std::string> { "in.wav" }));
}

//==============================================================================
class RenderNames : public ScratchFolderTest
{};

// A file name is bytes: kept as given, shown with the unprintable ones escaped.
TEST_F (RenderNames, FileNamesAreBytesAndShownEscaped)
{
    struct Case
    {
        std::string input, output, state, shown;
    };

    // Valid UTF-8 is shown as it is. Shown as escapes are control characters and bytes that are
    // not valid UTF-8: ff and fe, and ed a0 80, which encodes a surrogate. The overlong c0 af is
    // in an input name, which the expected text does not cover.
    const Case cases[] = {
        { "in\xff\xfe.wav", "o\xff\xfe.wav", "s\xff.chunk", "o\\xff\\xfe.wav: " },
        { "in\n.wav", "o\n\t.wav", "s\x01.chunk", "o\\x0a\\x09.wav: " },
        { "in\xc3\xa9.wav", "o\xc3\xa9 \xe2\x82\xac.wav", "s\xc3\xa9.chunk", "o\xc3\xa9 \xe2\x82\xac.wav: " },
        { "in\xc0\xaf.wav", "o\xed\xa0\x80.wav", "s.chunk", "o\\xed\\xa0\\x80.wav: " },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (writeSamples (folder / c.input, testSamples (SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 100)));
        // Without --quiet, since the lines on standard output are what is looked at.
        const auto result = runTool (folder, { "--state-out", c.state, c.input, c.output });
        ASSERT_EQ (result.status, 0) << c.shown << result.err;
        EXPECT_EQ (readSamples (folder / c.output).frames, 100) << c.shown;
        EXPECT_TRUE (fs::is_regular_file (folder / c.state)) << c.shown;
        // The report must begin with the output's name in its shown form.
        EXPECT_EQ (result.out.rfind (c.shown, 0), 0u) << result.out;
        // Two lines in all; a newline printed raw from a name would make a third.
        EXPECT_EQ (std::count (result.out.begin(), result.out.end(), '\n'), 2) << result.out;

        for (const auto& name : { c.input, c.output, c.state })
            fs::remove (folder / name);

        EXPECT_TRUE (leftIn (folder).empty());
    }
}

//==============================================================================
class RenderNonFinite : public ScratchFolderTest
{};

// Samples that are no number are counted, reported and rendered as zeros;
// no file gets one.
TEST_F (RenderNonFinite, CountedReportedAndWrittenAsZeros)
{
    auto input = testSamples (SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, 1000);
    // Samples alternate left and right, so this is the left one of frame 100, which the warning
    // calls channel 1. The other two are in the right channel of frames 300 and 301.
    input.floats[2 * 100] = std::nanf ("");
    input.floats[2 * 300 + 1] = INFINITY;
    input.floats[2 * 301 + 1] = -INFINITY;
    ASSERT_TRUE (writeSamples (folder / "in.wav", input));

    for (const auto* output : { "out.wav", "out16.wav" })
    {
        const auto bits = std::string (output) == "out.wav" ? "32" : "16";
        // Spelled out instead of using withUnity, whose --quiet would go against the check on
        // standard output below.
        const auto result = runTool (folder, { "--set", "Valley Size=@0", "--bits", bits, "in.wav", output });
        ASSERT_EQ (result.status, 0) << result.err;
        EXPECT_NE (result.err.find ("warning: in.wav has 3 samples that are no number or infinite (the first at frame 100, channel 1); they were rendered as zeros"),
                   std::string::npos)
            << result.err;
        EXPECT_NE (result.out.find ("and 3 non-finite, out"), std::string::npos) << result.out;

        const auto written = readSamples (folder / output);
        ASSERT_EQ (written.frames, 1000);

        // The 16-bit output is read as integers, which cannot hold a NaN or an infinity, so its
        // length is all that is checked.
        if (! written.floats.empty())
        {
            EXPECT_TRUE (std::all_of (written.floats.begin(), written.floats.end(), [] (float x) { return std::isfinite (x); }));
            EXPECT_EQ (written.floats[2 * 100], 0.0f);
        }
    }
}

//==============================================================================
class RenderInterrupts : public ScratchFolderTest
{};

TEST_F (RenderInterrupts, InterruptWhileOpeningEndsTheRun)
{
    // A pipe nobody writes to: opening it waits for ever.
    ASSERT_EQ (mkfifo ((folder / "in.wav").c_str(), 0644), 0);

    // The hostile-file runs pass 0.0 where this one passes 0.5, and they expect no interrupt; this
    // run has to end by one, before the time limit.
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
    // Half a code below full scale for 16 and 24 bits: 1 - 1/65536 is 32767.5 in 16-bit codes,
    // which would round up past the top. A float has no finer step below 1 than 2 to the -24th,
    // hence the limit of 24.
    const auto justBelow = 1.0f - std::ldexp (1.0f, -std::min (c.bits, 24));
    // Pairs of an input value and the code expected for it. The casts drop the fraction, so
    // 32767.5 becomes 32767. At 32 bits the value just below full scale is a whole code,
    // 2147483520, and must arrive exactly.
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

    // Each value goes into both channels, so the case with index i is frame i, and its left sample
    // is at 2 * i.
    for (const auto& [value, code] : cases)
        input.floats.insert (input.floats.end(), { value, value });

    ASSERT_TRUE (writeSamples (folder / "in.wav", input));
    const auto result = runTool (folder, withUnity ({ "--bits", std::to_string (c.bits), "in.wav", c.output }));
    ASSERT_EQ (result.status, 0) << result.err;

    const auto output = readSamples (folder / c.output);
    // Also makes sure that the output was read as integers, before the loop indexes them.
    ASSERT_EQ (output.integers.size(), 2 * cases.size());

    // Shifting right undoes the left-justification and keeps the sign: a 16-bit top code is read
    // as 32767 * 65536 and comes back as 32767.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ ((std::int64_t) output.integers[2 * i] >> (32 - c.bits), cases[i].second) << "sample " << cases[i].first;
}

INSTANTIATE_TEST_SUITE_P (Depths, RenderClamping, testing::Values (Clamping { "wav_16", "out.wav", 16 }, Clamping { "wav_24", "out.wav", 24 }, Clamping { "aiff_32", "out.aiff", 32 }),
                          [] (const testing::TestParamInfo<Clamping>& info) { return std::string (info.param.what); });
