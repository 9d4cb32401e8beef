// SPDX-License-Identifier: GPL-3.0-or-later

#include "plugin-base/Base64.h"

#include <cstdint>

namespace marovel
{
namespace
{
    // Converts bytes to base64 text and back through a 24-bit group that holds three bytes or four
    // 6-bit values. Encoding looks each value up in this table and decoding inverts it in
    // valueOf(), so the two must stay in step. Neither direction keeps state between calls.
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    int valueOf (char c) noexcept
    {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    }
}

size_t encodeBase64 (char* destination, const void* source, size_t count) noexcept
{
    auto* in = static_cast<const uint8_t*> (source);
    auto* out = destination;

    for (; count >= 3; count -= 3, in += 3)
    {
        const uint32_t group = (uint32_t (in[0]) << 16) | (uint32_t (in[1]) << 8) | in[2];
        *out++ = alphabet[(group >> 18) & 63];
        *out++ = alphabet[(group >> 12) & 63];
        *out++ = alphabet[(group >> 6) & 63];
        *out++ = alphabet[group & 63];
    }

    // One or two bytes remain; missing ones count as zero bits and '=' fills up the four
    // characters. The single byte 77 gives the values 19 and 16, so the text is "TQ==".
    if (count > 0)
    {
        const uint32_t group = (uint32_t (in[0]) << 16) | (count > 1 ? uint32_t (in[1]) << 8 : 0u);
        *out++ = alphabet[(group >> 18) & 63];
        *out++ = alphabet[(group >> 12) & 63];
        *out++ = count > 1 ? alphabet[(group >> 6) & 63] : '=';
        *out++ = '=';
    }

    return size_t (out - destination);
}

size_t decodeBase64 (void* destination, const char* text, size_t length) noexcept
{
    auto* out = static_cast<uint8_t*> (destination);
    uint32_t group = 0;
    int pending = 0;

    // Only alphabet characters count towards a group, so the output can
    // never outgrow decodedBase64Capacity (length), whatever the text holds.
    for (size_t i = 0; i < length && text[i] != '='; ++i)
    {
        const auto v = valueOf (text[i]);

        // Leaves group and pending untouched, so a line break may fall inside a group.
        if (v < 0)
            continue;

        group = (group << 6) | uint32_t (v);

        if (++pending == 4)
        {
            *out++ = uint8_t (group >> 16);
            *out++ = uint8_t (group >> 8);
            *out++ = uint8_t (group);
            group = 0;
            pending = 0;
        }
    }

    // Three characters hold 18 bits and two hold 12; the shifts drop the 2 or 4 padding bits at
    // the bottom. "TQ" gives 19 * 64 + 16 = 1232, and 1232 >> 4 is 77 again.
    if (pending == 3)
    {
        *out++ = uint8_t (group >> 10);
        *out++ = uint8_t (group >> 2);
    }
    else if (pending == 2)
    {
        *out++ = uint8_t (group >> 4);
    }

    return size_t (out - static_cast<uint8_t*> (destination));
}
}
