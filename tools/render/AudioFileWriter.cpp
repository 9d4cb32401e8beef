// SPDX-License-Identifier: GPL-3.0-or-later

#include "AudioFileWriter.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace render
{

namespace
{
    // Turns planar float audio into a WAV, AIFF, FLAC, Ogg Vorbis or Ogg Opus file, or into a FLAC
    // or WAV stream on a descriptor. Free functions map a path to a container and settle which
    // sample format it stores; a writer is then constructed, which opens the output and sizes one
    // interleaved buffer. Samples pass from write() into that buffer as floats or integer codes,
    // and flush() hands full buffers to libsndfile or, for a streamed WAV, to raw descriptor
    // writes. The count of gathered frames links these steps, so a partly filled buffer reaches
    // the output only through close(), which must be the last call.
    struct Extension
    {
        const char* name;
        Container container;
    };

    // Searched in order by containerFor() and listed in the same order by writableExtensions(), so
    // a new entry here changes both the accepted names and the message. Suffixes must be lower
    // case, because they are compared with a lowered path.
    constexpr Extension extensions[] = {
        { ".wav", Container::wav },
        { ".aif", Container::aiff },
        { ".aiff", Container::aiff },
        { ".flac", Container::flac },
        { ".ogg", Container::vorbis },
        { ".opus", Container::opus }
    };

    // The threshold stays 65536 bytes below 2^32, which leaves room for the header chunks that the
    // RIFF size also counts. Stereo 16-bit audio takes 4 bytes a frame, so 1073725440 frames give
    // exactly 0xffff0000 bytes and become RF64. An unknown length arrives as -1 and would pass as
    // small; open() handles that case for WAV before calling here.
    int majorFormat (Container container, std::int64_t dataBytes)
    {
        switch (container)
        {
            // RIFF sizes are 32-bit: a longer WAV is RF64.
            case Container::wav: return dataBytes < 0xffff0000LL ? SF_FORMAT_WAV : SF_FORMAT_RF64;
            case Container::aiff: return SF_FORMAT_AIFF;
            case Container::flac: return SF_FORMAT_FLAC;
            case Container::vorbis: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
            case Container::opus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
        }

        return 0;
    }

    // The Ogg codecs return 0 because majorFormat() has already put the codec in the subtype bits,
    // and the two results are combined with a bitwise or.
    int subtype (Container container, SampleFormat format)
    {
        if (container == Container::vorbis || container == Container::opus)
            return 0;

        if (format.isFloat)
            return SF_FORMAT_FLOAT;

        switch (format.bits)
        {
            // WAV stores 8-bit samples unsigned, while AIFF and FLAC store them signed.
            case 8: return container == Container::wav ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
            case 16: return SF_FORMAT_PCM_16;
            case 24: return SF_FORMAT_PCM_24;
            default: return SF_FORMAT_PCM_32;
        }
    }

    const char* containerName (Container container)
    {
        switch (container)
        {
            case Container::wav: return "WAV";
            case Container::aiff: return "AIFF";
            case Container::flac: return "FLAC";
            case Container::vorbis: return "Ogg Vorbis";
            case Container::opus: return "Ogg Opus";
        }

        return "";
    }
}

std::optional<Container> containerFor (const std::string& path)
{
    std::string lower (path);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes of a non-ASCII path can be where char is signed.
    std::transform (lower.begin(), lower.end(), lower.begin(), [] (unsigned char c) { return (char) std::tolower (c); });

    for (const auto& extension : extensions)
    {
        const std::string suffix = extension.name;

        // A name that is nothing but a suffix does not count as having an extension: ".wav" fails
        // the size test and "out/.wav" fails the slash test, while "out/a.WAV" matches.
        if (lower.size() > suffix.size() && lower.compare (lower.size() - suffix.size(), suffix.size(), suffix) == 0
            && lower[lower.size() - suffix.size() - 1] != '/')
            return extension.container;
    }

    return std::nullopt;
}

std::string writableExtensions()
{
    std::string text;

    const auto count = sizeof (extensions) / sizeof (extensions[0]);

    // The separator goes before an item, so the first gets none and the last gets " or ", giving
    // ".wav, .aif, .aiff, .flac, .ogg or .opus".
    for (size_t i = 0; i < count; ++i)
        text += (i == 0 ? "" : i + 1 == count ? " or "
                                              : ", ")
                + std::string (extensions[i].name);

    return text;
}

// An empty refusal means the format can be stored. A depth the user asked for is refused when it
// cannot be kept, whereas a depth that was merely inherited is adapted without a message.
StoredFormat storedFormat (Container container, SampleFormat wanted, bool explicitBits)
{
    switch (container)
    {
        case Container::wav:
            return { wanted, false, {} };

        case Container::aiff:
            // AIFF keeps 32 bits as integers.
            return { { wanted.bits, false }, false, {} };

        case Container::flac:
            if (explicitBits && wanted.bits > 24)
                return { wanted, false, "FLAC holds 16 or 24-bit samples, not " + std::to_string (wanted.bits) };

            // A 32-bit source, integer or float, becomes 24-bit integer here, and 16 bits stay 16.
            return { { std::min (wanted.bits, 24), false }, false, {} };

        case Container::vorbis:
        case Container::opus:
            if (explicitBits)
                return { wanted, true, std::string (containerName (container)) + " has no bit depth; leave out --bits" };

            // The encoders are fed floats, so the format is reported as 32-bit float and marked
            // lossy.
            return { { 32, true }, true, {} };
    }

    return { wanted, false, {} };
}

// The buffer holds about 65536 samples whatever the channel count: 32768 frames for stereo, 10922
// for six channels. The inner max avoids a division by zero and the outer one keeps at least one
// frame, without which write() could not advance. packs24 reads writesFloats, so the members must
// stay declared in that order. Descriptor -1 tells open() to use the path.
AudioFileWriter::AudioFileWriter (const std::string& path, const std::string& shownName, Container container,
                                  double sampleRate, int channels, SampleFormat format, std::int64_t frames)
    : name (shownName), numChannels (channels), stored (format),
      writesFloats (format.isFloat || container == Container::vorbis || container == Container::opus),
      packs24 (! writesFloats && format.bits == 24 && (container == Container::wav || container == Container::aiff)),
      bigEndian (container == Container::aiff),
      bufferFrames (std::max (1, 65536 / std::max (1, channels)))
{
    open (path, -1, container, sampleRate, channels, format, frames);
}

AudioFileWriter::AudioFileWriter (int descriptor, const std::string& shownName, Container container,
                                  double sampleRate, int channels, SampleFormat format, std::int64_t frames)
    : name (shownName), numChannels (channels), stored (format),
      writesFloats (format.isFloat || container == Container::vorbis || container == Container::opus),
      packs24 (! writesFloats && format.bits == 24 && (container == Container::wav || container == Container::aiff)),
      bigEndian (container == Container::aiff),
      bufferFrames (std::max (1, 65536 / std::max (1, channels)))
{
    open ({}, descriptor, container, sampleRate, channels, format, frames);
}

// For 16-bit stereo this is 4294967231 / 4 = 1073741807 frames, rounded down so that a partial
// frame is never counted. write() treats a negative result as unlimited.
std::int64_t AudioFileWriter::mostFrames (Container container, int channels, SampleFormat format) noexcept
{
    if (container != Container::aiff)
        return -1;

    // The FORM size counts the header chunks and SSND's 8 bytes of offsets.
    return (std::int64_t) (0xffffffffLL - 64) / ((std::int64_t) std::max (1, channels) * (format.bits / 8));
}

namespace
{
    // Appends the low size bytes of value, least significant first, whatever the host's byte
    // order; 28 in 4 bytes becomes 1c 00 00 00. Higher bytes are dropped.
    void put (std::string& bytes, std::uint64_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes += (char) ((value >> (8 * i)) & 0xff);
    }

    /** A WAV header for a stream: fmt, then data of frames frames (RF64
        with a ds64 chunk past 32-bit sizes; sizes left open for -1). */
    std::string wavHeader (int rate, int channels, SampleFormat format, std::int64_t frames)
    {
        const auto sampleBytes = format.bits / 8;
        const auto frameBytes = (std::uint64_t) (channels * sampleBytes);
        const auto dataBytes = frames < 0 ? ~std::uint64_t (0) : (std::uint64_t) frames * frameBytes;
        // 80 is the full length of an RF64 header as built below: 12 bytes of RIFF header, 36 of
        // ds64, 24 of fmt and 8 of data header. An unknown length is never large, since there is
        // no size to put in ds64.
        const auto large = frames >= 0 && dataBytes + 80 > 0xffffffffULL;
        std::string fmt, header;

        // The format tag is 3 for IEEE float and 1 for integer PCM. The chunk body is built first
        // so that its size, 16 bytes, can enter the RIFF size.
        put (fmt, format.isFloat ? 3 : 1, 2);
        put (fmt, (std::uint64_t) channels, 2);
        put (fmt, (std::uint64_t) rate, 4);
        put (fmt, (std::uint64_t) rate * frameBytes, 4);
        put (fmt, frameBytes, 2);
        put (fmt, (std::uint64_t) format.bits, 2);

        const std::uint64_t ds64Size = large ? 8 + 28 : 0;
        // Counts what follows the RIFF size field. 44100 frames of 16-bit stereo are 176400 data
        // bytes and give 176436. With an unknown length the sum wraps around, but it is not used
        // then.
        const auto riffBytes = 4 + ds64Size + 8 + fmt.size() + 8 + dataBytes;

        header += large ? "RF64" : "RIFF";
        put (header, large || frames < 0 ? 0xffffffffULL : riffBytes, 4);
        header += "WAVE";

        if (large)
        {
            // The real 64-bit sizes stand here while the 32-bit fields hold 0xffffffff. The body
            // is three 8-byte values and a 4-byte table length of zero, 28 bytes in all.
            header += "ds64";
            put (header, 28, 4);
            put (header, riffBytes, 8);
            put (header, dataBytes, 8);
            put (header, (std::uint64_t) frames, 8);
            put (header, 0, 4);
        }

        header += "fmt ";
        put (header, fmt.size(), 4);
        header += fmt;
        header += "data";
        put (header, large || frames < 0 ? 0xffffffffULL : dataBytes, 4);
        return header;
    }

    // A pipe may take only part of the bytes, so the loop goes on from where the last write
    // stopped and repeats a call interrupted by a signal. On a failed write it returns false at
    // once, so that the caller can still read errno.
    bool writeAll (int descriptor, const std::string& bytes)
    {
        for (size_t done = 0; done < bytes.size();)
        {
            const auto n = ::write (descriptor, bytes.data() + done, bytes.size() - done);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return false;

            done += (size_t) n;
        }

        return true;
    }
}

void AudioFileWriter::open (const std::string& path, int descriptor, Container container, double sampleRate,
                            int channels, SampleFormat format, std::int64_t frames)
{
    const auto lossy = container == Container::vorbis || container == Container::opus;
    SF_INFO info {};
    info.samplerate = (int) std::lround (sampleRate);
    info.channels = channels;
    const auto dataBytes = frames < 0 ? -1 : frames * channels * (format.bits / 8);
    // A WAV of unknown length must start as RF64, because the choice cannot be changed to a larger
    // format once frames are written.
    info.format = (frames < 0 && container == Container::wav ? SF_FORMAT_RF64 : majorFormat (container, dataBytes))
                  | subtype (container, format);
    limit = mostFrames (container, channels, format);

    const auto describe = [&] {
        return std::to_string (channels) + " channels of "
               + (lossy ? std::string() : std::to_string (format.bits) + "-bit ")
               + containerName (container) + " at " + std::to_string (info.samplerate) + " Hz";
    };

    // Checked before anything is opened, so an unsupported combination throws while an existing
    // file at the path is still untouched.
    if (! sf_format_check (&info))
        throw AudioFileError ("cannot write " + name + " as " + describe());

    if (descriptor < 0)
    {
        file.reset (sf_open (path.c_str(), SFM_WRITE, &info));
    }
    else if (container == Container::wav)
    {
        // libsndfile writes no WAV to a pipe: the header, then the samples
        // as they are stored, written here.
        if (! writeAll (descriptor, wavHeader (info.samplerate, channels, format, frames)))
            throw AudioFileError ("cannot write " + name + ": " + std::strerror (errno));

        stream = descriptor;
    }
    else
    {
        // SF_FALSE leaves the descriptor open when libsndfile closes its handle; it stays the
        // caller's to close.
        file.reset (sf_open_fd (descriptor, SFM_WRITE, &info, SF_FALSE));
    }

    if (file == nullptr && stream < 0)
        throw AudioFileError ("cannot write " + name + " as " + describe() + ": " + reason (nullptr));

    // Just one of the three buffers is sized, and the choice must match the branches in write(),
    // flush() and writeStream(). 8, 24 and 32-bit codes share the int buffer.
    const auto samples = (size_t) bufferFrames * (size_t) channels;

    if (writesFloats)
        floats.resize (samples);
    else if (format.bits == 16)
        shorts.resize (samples);
    else
        integers.resize (samples);

    // A streamed WAV has no libsndfile handle, so the commands below cannot apply to it.
    if (stream >= 0)
        return;

    // This and the PEAK command have to come before the first frame is written, as libsndfile does
    // not accept them afterwards.
    if (descriptor < 0 && frames < 0 && container == Container::wav)
        sf_command (file.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

    // A PEAK chunk carries the time of writing, so equal renders would differ.
    sf_command (file.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sf_command (file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

// Releases the handle without flushing, so frames gathered since the last flush are lost unless
// close() ran.
AudioFileWriter::~AudioFileWriter() = default;

// Reached when a writer is dropped without a successful close(); a destructor cannot report the
// result of sf_close, so it is ignored here.
void AudioFileWriter::Closer::operator() (sf_private_tag* file) const noexcept
{
    sf_close (file);
}

// Converts count frames, starting at first in each channel, to codes left-justified in Integer. At
// 16 bits in a short the shift is 0: 0.5 becomes 16384, 1.0 is clamped to 32767 and -1.0 gives
// -32768. At 24 bits in an int the shift is 8, so code 1 is stored as 256.
template <typename Integer>
void AudioFileWriter::interleaveCodes (const float* const* channels, int first, int count, Integer* destination) const
{
    // Scaled by 2^(bits-1) as the reader scales, which is exact in floats;
    // libsndfile's own conversion scales by 2^(bits-1)-1, one code short.
    const auto bits = stored.bits;
    const auto scale = std::ldexp (1.0f, bits - 1);
    const auto top = (std::int32_t) (((std::int64_t) 1 << (bits - 1)) - 1);
    const auto highest = (float) top; // 2^31 at 32 bits, where a float has no closer value
    const auto shift = (int) (sizeof (Integer) * 8) - bits;
    const auto step = (size_t) numChannels;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* in = channels[c] + first;
        auto* out = destination + c;

        for (int i = 0; i < count; ++i, out += step)
        {
            const auto x = in[i] * scale;
            // The clamps come before lrint so that its result fits 32 bits; at 32 bits the largest
            // float below the top is 2147483520. A NaN fails both comparisons and x == x, and
            // becomes silence.
            const auto code = x >= highest ? top : x <= -scale ? -top - 1
                                               : x == x        ? (std::int32_t) std::lrint (x)
                                                               : 0;
            *out = (Integer) (std::uint32_t) ((std::uint32_t) code << shift);
        }
    }
}

// channels points to one array per channel, each with count samples. The limit is tested before a
// frame is taken, so a refused call changes nothing. written counts frames accepted, some of which
// may still be waiting in the buffer.
void AudioFileWriter::write (const float* const* channels, int count)
{
    if (limit >= 0 && written + count > limit)
        throw AudioFileError ("cannot write " + name + ": AIFF holds at most 4 GB; write a .wav, which becomes RF64 past 4 GB");

    written += count;

    // Gathered into bufferFrames before libsndfile writes them: it makes a
    // system call for each call it gets.
    for (int done = 0; done < count;)
    {
        // Fills the buffer at most to its end. With room for 32768 frames, 30000 pending and 5000
        // given, it takes 2768, flushes, then takes 2232. The flush at the end of the loop keeps
        // pending below bufferFrames here, so n is at least 1.
        const auto n = std::min (count - done, bufferFrames - pending);
        const auto at = (size_t) pending * (size_t) numChannels;

        if (writesFloats)
        {
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                    floats[at + (size_t) i * (size_t) numChannels + (size_t) c] = channels[c][done + i];
        }
        else if (stored.bits == 16)
        {
            interleaveCodes (channels, done, n, shorts.data() + at);
        }
        else
        {
            // libsndfile takes ints left-justified in 32 bits.
            interleaveCodes (channels, done, n, integers.data() + at);
        }

        pending += n;
        done += n;

        if (pending == bufferFrames)
            flush();
    }
}

// Writes the gathered frames and empties the buffer; pending returns to 0 only once the write has
// succeeded.
void AudioFileWriter::flush()
{
    if (pending == 0)
        return;

    if (stream >= 0)
    {
        writeStream();
        pending = 0;
        return;
    }

    // All four branches yield a count of frames, not samples, so one comparison detects a short
    // write.
    const auto done = writesFloats        ? sf_writef_float (file.get(), floats.data(), pending)
                      : stored.bits == 16 ? sf_writef_short (file.get(), shorts.data(), pending)
                      : packs24           ? writePacked24()
                                          : sf_writef_int (file.get(), integers.data(), pending);

    if (done != pending)
        throw AudioFileError ("cannot write " + name + ": " + reason (file.get()));

    pending = 0;
}

// Returns the frames written, as the sf_writef functions do, or 0 if libsndfile took fewer bytes
// than given.
long long AudioFileWriter::writePacked24()
{
    // Three bytes a sample in the container's order, in one pass and one
    // write; libsndfile's own packing goes through a small buffer.
    const auto samples = (size_t) pending * (size_t) numChannels;
    bytes.resize (samples * 3);
    const auto* in = reinterpret_cast<const std::uint32_t*> (integers.data());
    auto* out = bytes.data();

    // Samples are left-justified, so code 0x123456 is held as 0x12345600 and the empty low byte is
    // skipped. AIFF gets 12 34 56 and WAV gets 56 34 12.
    if (bigEndian)
    {
        for (size_t i = 0; i < samples; ++i, out += 3)
        {
            out[0] = (unsigned char) (in[i] >> 24);
            out[1] = (unsigned char) (in[i] >> 16);
            out[2] = (unsigned char) (in[i] >> 8);
        }
    }
    else
    {
        for (size_t i = 0; i < samples; ++i, out += 3)
        {
            out[0] = (unsigned char) (in[i] >> 8);
            out[1] = (unsigned char) (in[i] >> 16);
            out[2] = (unsigned char) (in[i] >> 24);
        }
    }

    const auto size = (sf_count_t) bytes.size();
    return sf_write_raw (file.get(), bytes.data(), size) == size ? pending : 0;
}

void AudioFileWriter::writeStream()
{
    // WAV's order, little-endian: 8-bit unsigned, else signed, or floats.
    const auto samples = (size_t) pending * (size_t) numChannels;
    const auto sampleBytes = (size_t) (writesFloats ? 4 : stored.bits / 8);
    bytes.resize (samples * sampleBytes);
    auto* out = bytes.data();

    for (size_t i = 0; i < samples; ++i)
    {
        std::uint32_t code = 0;

        if (writesFloats)
            std::memcpy (&code, &floats[i], 4);
        else if (stored.bits == 16)
            code = (std::uint16_t) shorts[i];
        else
            code = (std::uint32_t) integers[i] >> (32 - stored.bits);

        // Flipping the top bit turns signed codes into WAV's unsigned ones: -128 becomes 0, 0
        // becomes 128 and 127 becomes 255.
        if (stored.bits == 8 && ! writesFloats)
            code ^= 0x80;

        for (size_t b = 0; b < sampleBytes; ++b)
            *out++ = (unsigned char) (code >> (8 * b));
    }

    if (! writeAll (stream, std::string (reinterpret_cast<const char*> (bytes.data()), bytes.size())))
        throw AudioFileError ("cannot write " + name + ": " + std::strerror (errno));
}

void AudioFileWriter::close()
{
    if (stream >= 0)
    {
        // Sends the last partial buffer. The descriptor itself is left open, and with stream back
        // at -1 and no file handle a second close() does nothing.
        flush();
        stream = -1;
        return;
    }

    if (file == nullptr)
        return;

    flush();

    // The error and its text must be read while the handle is still open. release() then gives up
    // ownership before sf_close, so that the destructor does not close it a second time.
    const auto error = sf_error (file.get());
    const auto why = error != SF_ERR_NO_ERROR ? reason (file.get()) : std::string();
    const auto closed = sf_close (file.release());

    // A failure that shows only while closing leaves why empty, and the general message is used
    // instead.
    if (error != SF_ERR_NO_ERROR || closed != 0)
        throw AudioFileError ("cannot write " + name + ": " + (why.empty() ? std::string ("it cannot be completed (disk full?)") : why));
}

} // namespace render
