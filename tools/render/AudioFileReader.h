// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "DeclaredLength.h"
#include "SampleFormat.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct sf_private_tag;

namespace render
{

/** A file that cannot be read or written as audio; the message is one line. */
class AudioFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** libsndfile's last error for file (or for the last open, given null),
    as the tail of a one-line message. */
std::string reason (sf_private_tag* file);

/** An audio file of any format libsndfile decodes (WAV, RF64, W64, AIFF,
    CAF, FLAC, Ogg Vorbis and Opus, MP3, ...), read in order as floats with
    integer samples scaled by 2^-(bits-1), which is exact.

    Opening checks the header against the bytes behind it: a file whose
    header promises more frames than it holds, or that does not say how long
    it is, is refused rather than rendered short or without end, in every
    format but MP3, whose length is the decoder's estimate. What is not a
    regular file (a pipe, standard input) has no length to trust and is read
    to its end. */
class AudioFileReader
{
public:
    /** Opens a file; name is how messages show it. Throws AudioFileError. */
    AudioFileReader (const std::string& path, const std::string& name);

    /** Reads an open stream (standard input) to its end; the descriptor
        stays open. */
    AudioFileReader (int descriptor, const std::string& name);

    /** Reads a file held in memory (which must outlive the reader). */
    AudioFileReader (const void* data, size_t size, const std::string& name);

    ~AudioFileReader();

    int channels() const noexcept { return numChannels; }
    double sampleRate() const noexcept { return rate; }
    /** The frames the file holds; -1 for a stream read to its end. */
    std::int64_t frames() const noexcept { return length; }
    SampleFormat sampleFormat() const noexcept { return format; }
    bool isFlac() const noexcept { return flac; }

    /** Whether frames() is exact; for MP3 and Ogg it is the decoder's
        estimate, and the file may end a little before it; a stream has none. */
    bool hasExactLength() const noexcept { return exactLength; }

    /** Reads the next count frames into channels() arrays and returns how
        many there were: count, unless an estimated length ends early.
        Throws AudioFileError if the file fails, or ends before an exact
        length. */
    int read (float* const* destination, int count);

    /** The memory file's state, for the virtual I/O callbacks. */
    struct Memory
    {
        const unsigned char* data = nullptr;
        std::int64_t size = 0, position = 0;
    };

private:
    struct Closer
    {
        void operator() (sf_private_tag*) const noexcept;
    };

    void checkHeader (int encoding, std::int64_t fileSize, const ReadAt& readAt);
    void startStream (int encoding);
    void makeBuffers();
    int refill();

    std::string name;
    Memory memory;
    std::unique_ptr<sf_private_tag, Closer> file;
    int numChannels = 0;
    double rate = 0.0;
    std::int64_t length = 0, position = 0; // position: frames handed out
    int bufferFrames = 0, buffered = 0, cursor = 0;
    bool exactLength = true, flac = false;
    SampleFormat format;
    std::vector<float> floats;
    std::vector<short> shorts;
    std::vector<int> integers;

    AudioFileReader (const AudioFileReader&) = delete;
    AudioFileReader& operator= (const AudioFileReader&) = delete;
};

} // namespace render
