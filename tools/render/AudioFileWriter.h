// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "AudioFileReader.h"
#include "SampleFormat.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace render
{

/** The kinds of file the tool writes, chosen by the output's extension. */
enum class Container
{
    wav,
    aiff,
    flac,
    vorbis,
    opus
};

/** The container for a file name's extension (letter case ignored), if the
    tool writes it. */
std::optional<Container> containerFor (const std::string& path);

/** "written as .wav, .aif, .aiff, ..." for messages. */
std::string writableExtensions();

/** What a container stores for a wanted format, or a one-line reason why it
    cannot store it (FLAC has no 32-bit samples, Ogg has no bit depth).
    explicitBits is whether the user asked for the depth. */
struct StoredFormat
{
    SampleFormat format;
    bool lossy = false;
    std::string refusal;
};

StoredFormat storedFormat (Container container, SampleFormat wanted, bool explicitBits);

/** Writes frames given as floats. Integer samples are scaled by
    2^(bits-1), as the reader scales them, rounded and clamped at the top
    code, so that what was read comes back bit for bit. */
class AudioFileWriter
{
public:
    /** Creates path (replacing it) as a file of container for about frames
        frames (-1: not known; a WAV then starts as RF64 and becomes a plain
        WAV at the end if it fits); name is how messages show it. Throws
        AudioFileError. */
    AudioFileWriter (const std::string& path, const std::string& name, Container container,
                     double sampleRate, int channels, SampleFormat format, std::int64_t frames);

    /** Writes to a stream that cannot seek (standard output), as FLAC or as
        a WAV whose header is written first: its sizes for frames frames,
        RF64 past 4 GB, or left open (0xffffffff) for frames -1. */
    AudioFileWriter (int descriptor, const std::string& name, Container container,
                     double sampleRate, int channels, SampleFormat format, std::int64_t frames);

    ~AudioFileWriter();

    void write (const float* const* channels, int count);

    /** Writes what is gathered and completes the file; throws
        AudioFileError if it cannot. Without it the file is left incomplete. */
    void close();

    std::int64_t framesWritten() const noexcept { return written; }

    /** The most frames a container holds at this format and channel count
        (AIFF's sizes are 32-bit), or -1 for no limit. */
    static std::int64_t mostFrames (Container container, int channels, SampleFormat format) noexcept;

private:
    struct Closer
    {
        void operator() (sf_private_tag*) const noexcept;
    };

    std::string name;
    std::unique_ptr<sf_private_tag, Closer> file;
    int numChannels;
    SampleFormat stored;
    bool writesFloats, packs24, bigEndian;
    int bufferFrames, pending = 0;
    std::int64_t written = 0, limit = -1;
    int stream = -1; // a WAV written here as raw little-endian samples
    std::vector<float> floats;
    std::vector<int> integers;
    std::vector<short> shorts;
    std::vector<unsigned char> bytes;

    void open (const std::string& path, int descriptor, Container container, double sampleRate, int channels,
               SampleFormat format, std::int64_t frames);
    void flush();
    long long writePacked24();
    void writeStream();

    template <typename Integer>
    void interleaveCodes (const float* const* channels, int first, int count, Integer* destination) const;

    AudioFileWriter (const AudioFileWriter&) = delete;
    AudioFileWriter& operator= (const AudioFileWriter&) = delete;
};

} // namespace render
