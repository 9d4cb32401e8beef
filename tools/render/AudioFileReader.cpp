// SPDX-License-Identifier: GPL-3.0-or-later

#include "AudioFileReader.h"

#include "DeclaredLength.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace render
{

namespace
{
    using Memory = AudioFileReader::Memory;

    sf_count_t memoryLength (void* user)
    {
        return static_cast<Memory*> (user)->size;
    }

    // Any whence other than SEEK_CUR or SEEK_END counts from the start. A rejected seek returns -1
    // and leaves the position alone: with 100 bytes and position 90, moving by 20 gives 110 and
    // fails, while moving by 10 lands on 100, the end, and is allowed.
    sf_count_t memorySeek (sf_count_t offset, int whence, void* user)
    {
        auto& memory = *static_cast<Memory*> (user);
        const auto base = whence == SEEK_CUR ? memory.position : whence == SEEK_END ? memory.size
                                                                                    : 0;

        // Bounding the offset by the size first keeps the sum below from overflowing on a wild
        // value from a damaged header.
        if (offset > memory.size || offset < -memory.size)
            return -1;

        const auto target = base + offset;

        if (target < 0 || target > memory.size)
            return -1;

        memory.position = target;
        return target;
    }

    // Near the end this hands over what remains and returns that smaller count, then 0 once the
    // position reaches the size. A negative count is treated as 0, so memcpy never gets a huge
    // unsigned length.
    sf_count_t memoryRead (void* destination, sf_count_t count, void* user)
    {
        auto& memory = *static_cast<Memory*> (user);
        const auto available = std::clamp<sf_count_t> (memory.size - memory.position, 0, std::max<sf_count_t> (count, 0));
        std::memcpy (destination, memory.data + memory.position, (size_t) available);
        memory.position += available;
        return available;
    }

    // The callback table has a slot for writing, but the handle is opened with SFM_READ, so this
    // accepts no bytes.
    sf_count_t memoryWrite (const void*, sf_count_t, void*)
    {
        return 0;
    }

    sf_count_t memoryTell (void* user)
    {
        return static_cast<Memory*> (user)->position;
    }

    /** Bytes per frame where the samples are stored uncompressed, else 0. */
    int bytesPerFrame (const SF_INFO& info)
    {
        // The container is tested before the sample encoding because FLAC also reports a PCM
        // subtype, which would otherwise pass for a fixed frame size.
        switch (info.format & SF_FORMAT_TYPEMASK)
        {
            case SF_FORMAT_FLAC:
            case SF_FORMAT_OGG:
            case SF_FORMAT_MPEG: return 0;
            default: break;
        }

        int bytes = 0;

        switch (info.format & SF_FORMAT_SUBMASK)
        {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8:
            case SF_FORMAT_ULAW:
            case SF_FORMAT_ALAW: bytes = 1; break;
            case SF_FORMAT_PCM_16: bytes = 2; break;
            case SF_FORMAT_PCM_24: bytes = 3; break;
            case SF_FORMAT_PCM_32:
            case SF_FORMAT_FLOAT: bytes = 4; break;
            case SF_FORMAT_DOUBLE: bytes = 8; break;
            default: break;
        }

        // Stereo 24-bit gives 3 * 2 = 6. An encoding not listed above leaves bytes at 0, so the
        // product is 0 and callers treat the file as compressed.
        return bytes * info.channels;
    }

    // The result picks the buffer and the libsndfile call used for reading. Everything that is not
    // plain integer PCM, such as doubles, u-law or Vorbis, is decoded to 32-bit float.
    SampleFormat sampleFormatOf (const SF_INFO& info)
    {
        switch (info.format & SF_FORMAT_SUBMASK)
        {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8: return { 8, false };
            case SF_FORMAT_PCM_16: return { 16, false };
            case SF_FORMAT_PCM_24: return { 24, false };
            case SF_FORMAT_PCM_32: return { 32, false };
            default: return { 32, true };
        }
    }

    std::string truncated (const std::string& name, std::int64_t declared, std::int64_t held)
    {
        return name + " is cut short: its header promises " + std::to_string (declared) + " frames, the file holds "
               + std::to_string (held);
    }
}

// Turns libsndfile's message into a phrase that can follow a colon in a longer sentence. A null
// handle asks for the error of the last failed open, the only source when no handle exists.
std::string reason (sf_private_tag* file)
{
    std::string text = sf_strerror (file);

    for (const char* prefix : { "Error : ", "error : " })
        if (text.rfind (prefix, 0) == 0)
            text.erase (0, std::strlen (prefix));

    while (! text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();

    std::replace (text.begin(), text.end(), '\n', ' ');

    // What libsndfile says of a header with no usable rate or channels.
    if (text.find ("SF_INFO struct incomplete") != std::string::npos)
        return "its header gives no usable sample rate, channel count or format";

    // Only a lone capital is lowered, so "File" becomes "file" while an acronym such as "RIFF"
    // keeps its case.
    if (! text.empty() && text[0] >= 'A' && text[0] <= 'Z' && ! (text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = (char) (text[0] - 'A' + 'a');

    return text;
}

AudioFileReader::AudioFileReader (const std::string& path, const std::string& shownName)
    : name (shownName)
{
    SF_INFO info {};
    file.reset (sf_open (path.c_str(), SFM_READ, &info));

    if (file == nullptr)
        throw AudioFileError ("cannot read " + name + ": " + reason (nullptr));

    numChannels = info.channels;
    rate = info.samplerate;
    length = info.frames;

    // Only a regular file can be read twice; a pipe gave its bytes to the decoder.
    std::error_code error;

    // A failed query also returns false here, so a path that cannot be examined is read as a
    // stream.
    if (! std::filesystem::is_regular_file (path, error))
    {
        startStream (info.format);
        return;
    }

    const auto size = (std::int64_t) std::filesystem::file_size (path, error);
    std::ifstream stream (path, std::ios::binary);

    // The header is read through a second, independent handle, which leaves the decoder's own
    // position untouched. An unknown size is passed as -1, which skips the length checks.
    checkHeader (info.format, error ? -1 : size, [&stream] (std::int64_t offset, void* destination, size_t count) {
        // An earlier read past the end leaves the fail bit set, and seekg would then do nothing.
        stream.clear();
        stream.seekg (offset);
        stream.read (static_cast<char*> (destination), (std::streamsize) count);
        return (size_t) std::max<std::streamsize> (0, stream.gcount());
    });
}

// SF_FALSE keeps libsndfile from closing the descriptor along with the handle, so it remains the
// caller's to close. Even a descriptor on a regular file is read as a stream.
AudioFileReader::AudioFileReader (int descriptor, const std::string& shownName)
    : name (shownName)
{
    SF_INFO info {};
    file.reset (sf_open_fd (descriptor, SFM_READ, &info, SF_FALSE));

    if (file == nullptr)
        throw AudioFileError ("cannot read " + name + ": " + reason (nullptr));

    numChannels = info.channels;
    rate = info.samplerate;
    length = info.frames;
    startStream (info.format);
}

// The two assignments must follow checkHeader, which sets exactLength from the container. A length
// of -1 tells refill to keep reading until the decoder gives nothing more.
void AudioFileReader::startStream (int encoding)
{
    checkHeader (encoding, -1, {});
    length = -1;
    exactLength = false;
}

// The bytes are not copied, so they must outlive the reader. libsndfile keeps the address of
// memory for its callbacks, which run as early as the open call, so data and size are filled in
// first.
AudioFileReader::AudioFileReader (const void* data, size_t size, const std::string& shownName)
    : name (shownName)
{
    memory.data = static_cast<const unsigned char*> (data);
    memory.size = (std::int64_t) size;

    SF_VIRTUAL_IO io { memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell };
    SF_INFO info {};
    file.reset (sf_open_virtual (&io, SFM_READ, &info, &memory));

    if (file == nullptr)
        throw AudioFileError ("cannot read " + name + ": " + reason (nullptr));

    numChannels = info.channels;
    rate = info.samplerate;
    length = info.frames;
    // This copies straight from the buffer by offset and leaves memory.position, which belongs to
    // the decoder, as it was. An offset past the end yields 0 bytes.
    checkHeader (info.format, memory.size, [this] (std::int64_t offset, void* destination, size_t count) {
        const auto available = (size_t) std::clamp<std::int64_t> (memory.size - offset, 0, (std::int64_t) count);
        std::memcpy (destination, memory.data + offset, available);
        return available;
    });
}

AudioFileReader::~AudioFileReader() = default;

void AudioFileReader::Closer::operator() (sf_private_tag* file) const noexcept
{
    sf_close (file);
}

// Shared by all constructors, and needs numChannels, rate and length set beforehand. It settles
// the sample format and buffers, then throws if the header promises more audio than the file
// holds.
void AudioFileReader::checkHeader (int encoding, std::int64_t fileSize, const ReadAt& readAt)
{
    // This must come before makeBuffers, which divides by the channel count.
    if (numChannels < 1)
        throw AudioFileError ("cannot read " + name + ": it has no channels");

    if (! (rate > 0.0))
        throw AudioFileError ("cannot read " + name + ": it has no sample rate");

    // Only these two fields are read by sampleFormatOf and bytesPerFrame.
    SF_INFO info {};
    info.channels = numChannels;
    info.format = encoding;
    format = sampleFormatOf (info);
    const auto container = encoding & SF_FORMAT_TYPEMASK;
    // For Ogg and MPEG the frame count may be inexact, so refill accepts an early end there
    // instead of reporting a cut file.
    exactLength = container != SF_FORMAT_OGG && container != SF_FORMAT_MPEG;
    flac = container == SF_FORMAT_FLAC;
    makeBuffers();

    // A stream is read to its end, whatever its header says.
    if (readAt == nullptr || fileSize < 0)
        return;

    // libsndfile's length for a file it could not measure.
    if (length < 0 || length == SF_COUNT_MAX)
        throw AudioFileError ("cannot read " + name + ": it does not say how long it is");

    const auto frameBytes = bytesPerFrame (info);

    if (const auto declared = declaredAudio (readAt, fileSize))
    {
        // Bytes present from the start of the audio to the end of the file, or 0 if the audio
        // would start beyond it.
        const auto held = (std::uint64_t) std::max<std::int64_t> (0, fileSize - declared->offset);
        // Counts whole frames, dropping a partial one. It divides by frameBytes, so it may be
        // called only where that is above 0.
        const auto inFrames = [&] (std::uint64_t bytes) {
            return (std::int64_t) std::min<std::uint64_t> (bytes / (std::uint64_t) frameBytes, (std::uint64_t) INT64_MAX);
        };

        if (frameBytes > 0)
        {
            // From the audio's size, or AIFF's frame count if larger.
            const auto promised = std::max (inFrames (declared->bytes), declared->frames.value_or (0));
            // Take 16-bit stereo, 4 bytes a frame, with 4000 bytes declared at offset 44 in a file
            // of 2044 bytes: 1000 frames are promised, at most 500 held, and the file is refused.
            const auto holds = std::min (length, inFrames (held));

            if (promised > holds)
                throw AudioFileError (truncated (name, promised, holds));
        }
        else if (declared->bytes > held)
        {
            // Compressed: the frames in proportion to the bytes missing.
            const auto promised = held == 0 ? (long double) INT64_MAX
                                            : (long double) length * (long double) declared->bytes / (long double) held;
            throw AudioFileError (name + " is cut short: its header promises about "
                                  + std::to_string ((std::int64_t) std::min<long double> (promised, (long double) INT64_MAX))
                                  + " frames, the file holds " + std::to_string (length));
        }
    }

    // Also covers files where no declared size was found: the frames cannot need more bytes than
    // the whole file has. Dividing the size, rather than multiplying the length, cannot overflow.
    if (frameBytes > 0 && length > fileSize / frameBytes)
        throw AudioFileError (truncated (name, length, fileSize / frameBytes));
}

void AudioFileReader::makeBuffers()
{
    // The buffer holds about 65536 samples across all channels, so 32768 frames in stereo, and at
    // least one frame however many channels there are.
    bufferFrames = std::max (1, 65536 / numChannels);
    const auto samples = (size_t) bufferFrames * (size_t) numChannels;

    // Only the buffer that refill and read will use for this format is allocated; 8, 24 and 32-bit
    // integers share one. The three methods must keep choosing in the same way.
    if (format.isFloat)
        floats.resize (samples);
    else if (format.bits == 16)
        shorts.resize (samples);
    else
        integers.resize (samples);
}

namespace
{
    /** count samples from in, scaled by scale (a power of two, so exactly),
        into channels at first. */
    template <typename Sample>
    void deinterleave (const Sample* in, float* const* destination, int first, int channels, int count, float scale)
    {
        if (channels == 2)
        {
            auto* left = destination[0] + first;
            auto* right = destination[1] + first;

            for (int i = 0; i < count; ++i)
            {
                left[i] = (float) in[2 * i] * scale;
                right[i] = (float) in[2 * i + 1] * scale;
            }

            return;
        }

        // Indexes are widened to size_t before multiplying, and the output is filled one channel
        // at a time.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < count; ++i)
                destination[c][first + i] = (float) in[(size_t) i * (size_t) channels + (size_t) c] * scale;
    }
}

// Call only when the buffer is used up, since position counts frames handed out and equals the
// frames decoded only then. Returns the number of frames now buffered, 0 at the end. A stereo file
// of 40000 frames gives 32768, then 7232, then 0.
int AudioFileReader::refill()
{
    // Integers are read as integers and scaled in the pass that deinterleaves
    // them, and in large reads: libsndfile makes a system call for each.
    const auto wanted = length < 0 ? bufferFrames : (int) std::min<std::int64_t> (bufferFrames, length - position);

    if (wanted <= 0)
        return 0;

    const auto got = std::max<sf_count_t> (0, format.isFloat      ? sf_readf_float (file.get(), floats.data(), wanted)
                                              : format.bits == 16 ? sf_readf_short (file.get(), shorts.data(), wanted)
                                                                  : sf_readf_int (file.get(), integers.data(), wanted));

    // A decoder error is reported before a short count is judged. Without an error, a short read
    // throws only where the length is exact; otherwise it is taken as the end of the audio.
    if (got != wanted)
    {
        if (sf_error (file.get()) != SF_ERR_NO_ERROR)
            throw AudioFileError ("cannot read " + name + " at frame " + std::to_string (position + got)
                                  + (length < 0 ? std::string() : " of " + std::to_string (length)) + ": "
                                  + reason (file.get()));

        if (exactLength)
            throw AudioFileError (truncated (name, length, position + got));
    }

    return (int) got;
}

// Fills one array per channel and returns the frames written, fewer than count only when the audio
// ends. Each array needs room for count floats.
int AudioFileReader::read (float* const* destination, int count)
{
    int done = 0;

    while (done < count)
    {
        if (cursor == buffered)
        {
            cursor = 0;
            buffered = refill();

            if (buffered == 0)
                break;
        }

        // A request may span refills: with 68 frames left in the buffer, asking for 512 copies 68,
        // refills, then copies 444 after them.
        const auto n = std::min (count - done, buffered - cursor);
        const auto at = (size_t) cursor * (size_t) numChannels;

        if (format.isFloat)
            deinterleave (floats.data() + at, destination, done, numChannels, n, 1.0f);
        else if (format.bits == 16)
            deinterleave (shorts.data() + at, destination, done, numChannels, n, 1.0f / 32768.0f);
        else
            deinterleave (integers.data() + at, destination, done, numChannels, n, 1.0f / 2147483648.0f);

        cursor += n;
        done += n;
        position += n;
    }

    return done;
}

} // namespace render
