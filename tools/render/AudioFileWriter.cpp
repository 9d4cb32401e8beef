// SPDX-License-Identifier: GPL-3.0-or-later

#include "AudioFileWriter.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace render
{

namespace
{
    struct Extension
    {
        const char* name;
        Container container;
    };

    constexpr Extension extensions[] = {
        { ".wav", Container::wav },
        { ".aif", Container::aiff },
        { ".aiff", Container::aiff },
        { ".flac", Container::flac },
        { ".ogg", Container::vorbis },
        { ".opus", Container::opus }
    };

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

    int subtype (Container container, SampleFormat format)
    {
        if (container == Container::vorbis || container == Container::opus)
            return 0;

        if (format.isFloat)
            return SF_FORMAT_FLOAT;

        switch (format.bits)
        {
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
    std::transform (lower.begin(), lower.end(), lower.begin(), [] (unsigned char c) { return (char) std::tolower (c); });

    for (const auto& extension : extensions)
    {
        const std::string suffix = extension.name;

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

    for (size_t i = 0; i < count; ++i)
        text += (i == 0 ? "" : i + 1 == count ? " or "
                                              : ", ")
                + std::string (extensions[i].name);

    return text;
}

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

            return { { std::min (wanted.bits, 24), false }, false, {} };

        case Container::vorbis:
        case Container::opus:
            if (explicitBits)
                return { wanted, true, std::string (containerName (container)) + " has no bit depth; leave out --bits" };

            return { { 32, true }, true, {} };
    }

    return { wanted, false, {} };
}

AudioFileWriter::AudioFileWriter (const std::string& path, const std::string& shownName, Container container,
                                  double sampleRate, int channels, SampleFormat format, std::int64_t frames)
    : name (shownName), numChannels (channels), stored (format),
      writesFloats (format.isFloat || container == Container::vorbis || container == Container::opus),
      packs24 (! writesFloats && format.bits == 24 && (container == Container::wav || container == Container::aiff)),
      bigEndian (container == Container::aiff),
      bufferFrames (std::max (1, 65536 / std::max (1, channels)))
{
    const auto lossy = container == Container::vorbis || container == Container::opus;
    SF_INFO info {};
    info.samplerate = (int) std::lround (sampleRate);
    info.channels = channels;
    info.format = majorFormat (container, frames * channels * (format.bits / 8)) | subtype (container, format);

    const auto describe = [&] {
        return std::to_string (channels) + " channels of "
               + (lossy ? std::string() : std::to_string (format.bits) + "-bit ")
               + containerName (container) + " at " + std::to_string (info.samplerate) + " Hz";
    };

    if (! sf_format_check (&info))
        throw AudioFileError ("cannot write " + name + " as " + describe());

    file.reset (sf_open (path.c_str(), SFM_WRITE, &info));

    if (file == nullptr)
        throw AudioFileError ("cannot write " + name + " as " + describe() + ": " + reason (nullptr));

    // A PEAK chunk carries the time of writing, so equal renders would differ.
    sf_command (file.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sf_command (file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    const auto samples = (size_t) bufferFrames * (size_t) channels;

    if (writesFloats)
        floats.resize (samples);
    else if (format.bits == 16)
        shorts.resize (samples);
    else
        integers.resize (samples);
}

AudioFileWriter::~AudioFileWriter() = default;

void AudioFileWriter::Closer::operator() (sf_private_tag* handle) const noexcept
{
    sf_close (handle);
}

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
            const auto code = x >= highest ? top : x <= -scale ? -top - 1
                                               : x == x        ? (std::int32_t) std::lrint (x)
                                                               : 0;
            *out = (Integer) (std::uint32_t) ((std::uint32_t) code << shift);
        }
    }
}

void AudioFileWriter::write (const float* const* channels, int count)
{
    // Gathered into bufferFrames before libsndfile writes them: it makes a
    // system call for each call it gets.
    for (int done = 0; done < count;)
    {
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

void AudioFileWriter::flush()
{
    if (pending == 0)
        return;

    const auto written = writesFloats        ? sf_writef_float (file.get(), floats.data(), pending)
                         : stored.bits == 16 ? sf_writef_short (file.get(), shorts.data(), pending)
                         : packs24           ? writePacked24()
                                             : sf_writef_int (file.get(), integers.data(), pending);

    if (written != pending)
        throw AudioFileError ("cannot write " + name + " (disk full?)");

    pending = 0;
}

long long AudioFileWriter::writePacked24()
{
    // Three bytes a sample in the container's order, in one pass and one
    // write; libsndfile's own packing goes through a small buffer.
    const auto samples = (size_t) pending * (size_t) numChannels;
    bytes.resize (samples * 3);
    const auto* in = reinterpret_cast<const std::uint32_t*> (integers.data());
    auto* out = bytes.data();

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

void AudioFileWriter::close()
{
    if (file == nullptr)
        return;

    flush();

    const auto error = sf_error (file.get());
    const auto closed = sf_close (file.release());

    if (error != SF_ERR_NO_ERROR || closed != 0)
        throw AudioFileError ("cannot write " + name + " (disk full?)");
}

} // namespace render
