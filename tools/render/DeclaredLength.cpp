// SPDX-License-Identifier: GPL-3.0-or-later

#include "DeclaredLength.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace render
{

namespace
{
    // Builds the value byte by byte, so neither the machine's byte order nor alignment matters.
    // size may be at most 8. The bytes 00 00 01 02 give 258 as big-endian.
    std::uint64_t number (const unsigned char* bytes, int size, bool bigEndian)
    {
        std::uint64_t value = 0;

        // The cast comes before the shift, which reaches 56 bits and would overflow an int.
        for (int i = 0; i < size; ++i)
            value |= (std::uint64_t) bytes[bigEndian ? size - 1 - i : i] << (8 * i);

        return value;
    }

    // Compares exactly four bytes, case included, so id must hold at least four characters.
    bool is (const unsigned char* bytes, const char* id)
    {
        return std::memcmp (bytes, id, 4) == 0;
    }

    bool open (std::uint64_t size)
    {
        return size == 0 || size == 0xffffffffu;
    }

    // A chunk's size moves the walk on by at least its header, and a walk
    // past the file's end stops, so the file's size bounds every walk.

    std::optional<DeclaredAudio> riffAudio (const ReadAt& read, std::int64_t fileSize, bool bigEndian, bool aiff)
    {
        std::optional<std::uint64_t> ds64Bytes;
        std::optional<std::int64_t> frames;

        // The first chunk follows the 12 bytes of file id, size and form type. The walk goes
        // forward once, so ds64 and COMM count only when they precede the audio chunk.
        for (std::int64_t at = 12; at >= 0 && at + 8 <= fileSize;)
        {
            unsigned char chunk[8], body[16];

            if (read (at, chunk, sizeof (chunk)) != sizeof (chunk))
                break;

            const auto size = number (chunk + 4, 4, bigEndian);

            if (! aiff && is (chunk, "ds64") && read (at + 8, body, 16) == 16)
            {
                // The body's first 8 bytes hold the size of the whole file, the next 8 that of the
                // data chunk.
                ds64Bytes = number (body + 8, 8, false);
            }
            else if (aiff && is (chunk, "COMM") && read (at + 8, body, 6) == 6)
            {
                // The frame count follows a 2-byte channel count. It still gives a result, with
                // bytes at 0, when SSND leaves its size open.
                frames = (std::int64_t) number (body + 2, 4, true);
            }
            else if (! aiff && is (chunk, "data"))
            {
                // The 64-bit size replaces only the 0xffffffff placeholder; a data chunk with a
                // size of its own keeps it.
                const auto bytes = size == 0xffffffffu && ds64Bytes ? *ds64Bytes : size;

                if (open (bytes))
                    return std::nullopt;

                return DeclaredAudio { at + 8, bytes, frames };
            }
            else if (aiff && is (chunk, "SSND"))
            {
                // The offset and block size, then the samples.
                if (open (size) || size < 8)
                    return frames ? std::optional<DeclaredAudio> (DeclaredAudio { at + 16, 0, frames }) : std::nullopt;

                // SSND's size counts the two 4-byte fields before the samples: 1008 means 1000
                // bytes of audio.
                return DeclaredAudio { at + 16, size - 8, frames };
            }

            // An odd chunk is followed by a pad byte its size leaves out: size 5 moves on by 14.
            at += 8 + (std::int64_t) size + (std::int64_t) (size & 1);
        }

        return std::nullopt;
    }

    // Starts at byte 40, after the 16-byte file GUID, an 8-byte size and the 16-byte form GUID.
    std::optional<DeclaredAudio> wave64Audio (const ReadAt& read, std::int64_t fileSize)
    {
        // Chunks are a 16-byte GUID, whose first 4 bytes name them, and a
        // size that counts the 24-byte header, padded to 8 bytes.
        for (std::int64_t at = 40; at >= 0 && at + 24 <= fileSize;)
        {
            unsigned char chunk[24];

            if (read (at, chunk, sizeof (chunk)) != sizeof (chunk))
                break;

            const auto size = number (chunk + 16, 8, false);

            // A size under 24 would wrap in the subtraction below, and 0 would keep the walk in
            // place. The upper limit leaves room for rounding up.
            if (size < 24 || size > (std::uint64_t) std::numeric_limits<std::int64_t>::max() - 8)
                break;

            if (is (chunk, "data"))
                return DeclaredAudio { at + 24, size - 24, std::nullopt };

            // Rounds up to a multiple of 8: 30 becomes 32.
            at += (std::int64_t) ((size + 7) & ~std::uint64_t (7));
        }

        return std::nullopt;
    }

    // Starts after the 8-byte file header. Sizes here are big-endian, leave out the 12-byte chunk
    // header and have no padding.
    std::optional<DeclaredAudio> cafAudio (const ReadAt& read, std::int64_t fileSize)
    {
        for (std::int64_t at = 8; at >= 0 && at + 12 <= fileSize;)
        {
            unsigned char chunk[12];

            if (read (at, chunk, sizeof (chunk)) != sizeof (chunk))
                break;

            const auto size = number (chunk + 4, 8, true);

            if (is (chunk, "data"))
            {
                // -1: the audio runs to the end of the file. The body
                // starts with a 4-byte edit count.
                if (size == ~std::uint64_t (0) || size < 4)
                    return std::nullopt;

                return DeclaredAudio { at + 16, size - 4, std::nullopt };
            }

            // Tested after the data chunk, for which -1 has a meaning; on another chunk it ends
            // the walk.
            if (size > (std::uint64_t) std::numeric_limits<std::int64_t>::max() - 12)
                break;

            at += 12 + (std::int64_t) size;
        }

        return std::nullopt;
    }

    const unsigned char wave64Riff[16] = { 'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11,
                                           0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };
}

// Chooses the walk by the first 16 bytes; a shorter file gives nullopt. The promised size is not
// cut to fileSize, so a caller can compare the two.
std::optional<DeclaredAudio> declaredAudio (const ReadAt& read, std::int64_t fileSize)
{
    unsigned char head[16];

    if (read (0, head, sizeof (head)) != sizeof (head))
        return std::nullopt;

    if ((is (head, "RIFF") || is (head, "RIFX") || is (head, "RF64") || is (head, "BW64")) && is (head + 8, "WAVE"))
        return riffAudio (read, fileSize, is (head, "RIFX"), false);

    if (is (head, "FORM") && (is (head + 8, "AIFF") || is (head + 8, "AIFC")))
        return riffAudio (read, fileSize, true, true);

    if (std::memcmp (head, wave64Riff, sizeof (wave64Riff)) == 0)
        return wave64Audio (read, fileSize);

    if (is (head, "caff"))
        return cafAudio (read, fileSize);

    // Sun/NeXT: the audio's offset and size, big-endian, or little-endian
    // under the reversed magic.
    if (is (head, ".snd") || is (head, "dns."))
    {
        const auto bigEndian = is (head, ".snd");
        const auto offset = number (head + 4, 4, bigEndian), size = number (head + 8, 4, bigEndian);

        // The fixed header takes 24 bytes, so audio cannot start earlier.
        if (open (size) || offset < 24)
            return std::nullopt;

        return DeclaredAudio { (std::int64_t) offset, size, std::nullopt };
    }

    return std::nullopt;
}

} // namespace render
