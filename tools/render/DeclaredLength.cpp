// SPDX-License-Identifier: GPL-3.0-or-later

#include "DeclaredLength.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace render
{

namespace
{
    std::uint64_t number (const unsigned char* bytes, int size, bool bigEndian)
    {
        std::uint64_t value = 0;

        for (int i = 0; i < size; ++i)
            value |= (std::uint64_t) bytes[bigEndian ? size - 1 - i : i] << (8 * i);

        return value;
    }

    bool is (const unsigned char* bytes, const char* id)
    {
        return std::memcmp (bytes, id, 4) == 0;
    }

    std::int64_t framesIn (std::uint64_t bytes, int frameBytes)
    {
        return (std::int64_t) std::min<std::uint64_t> (bytes / (std::uint64_t) frameBytes,
                                                       (std::uint64_t) std::numeric_limits<std::int64_t>::max());
    }

    bool open (std::uint64_t size)
    {
        return size == 0 || size == 0xffffffffu;
    }
}

std::optional<std::int64_t> declaredFrames (const ReadAt& read, std::int64_t fileSize, int frameBytes)
{
    unsigned char head[12];

    if (frameBytes <= 0 || read (0, head, sizeof (head)) != sizeof (head))
        return std::nullopt;

    const auto riff = (is (head, "RIFF") || is (head, "RIFX") || is (head, "RF64") || is (head, "BW64"))
                      && is (head + 8, "WAVE");
    const auto aiff = is (head, "FORM") && (is (head + 8, "AIFF") || is (head + 8, "AIFC"));

    if (! riff && ! aiff)
        return std::nullopt;

    const auto bigEndian = aiff || is (head, "RIFX");
    std::optional<std::uint64_t> ds64Bytes, commFrames;
    std::int64_t at = 12;

    // Each step moves at least 8 bytes on, so the file's size bounds the walk.
    while (at >= 0 && at + 8 <= fileSize)
    {
        unsigned char chunk[8], body[16];

        if (read (at, chunk, sizeof (chunk)) != sizeof (chunk))
            break;

        const auto size = number (chunk + 4, 4, bigEndian);

        if (is (chunk, "ds64") && read (at + 8, body, 16) == 16)
        {
            ds64Bytes = number (body + 8, 8, false);
        }
        else if (aiff && is (chunk, "COMM") && read (at + 8, body, 6) == 6)
        {
            commFrames = number (body + 2, 4, true);
        }
        else if (riff && is (chunk, "data"))
        {
            const auto bytes = size == 0xffffffffu && ds64Bytes ? *ds64Bytes : size;

            if (open (bytes))
                return std::nullopt;

            return framesIn (bytes, frameBytes);
        }
        else if (aiff && is (chunk, "SSND"))
        {
            const auto fromSize = open (size) || size < 8 ? 0 : framesIn (size - 8, frameBytes);
            return std::max<std::int64_t> (fromSize, (std::int64_t) commFrames.value_or (0));
        }

        at += 8 + (std::int64_t) size + (std::int64_t) (size & 1);
    }

    return std::nullopt;
}

} // namespace render
