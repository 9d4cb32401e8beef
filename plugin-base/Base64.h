// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>

namespace marovel
{
/** Number of characters that encodeBase64() writes for count bytes. */
constexpr size_t encodedBase64Size (size_t count) noexcept
{
    return (count / 3 + (count % 3 != 0 ? 1 : 0)) * 4;
}

/** The most bytes that decodeBase64() can write for a text of length
        characters; a destination of this size is always large enough.
    */
constexpr size_t decodedBase64Capacity (size_t length) noexcept
{
    return (length / 4) * 3 + ((length % 4) * 3) / 4;
}

/** Writes the standard base64 text (padded with '=', no line breaks) of
        count bytes from source into destination, which must have room for
        encodedBase64Size (count) characters. No terminating zero is written.
        Returns the number of characters written.
    */
size_t encodeBase64 (char* destination, const void* source, size_t count) noexcept;

/** Decodes length characters of base64 text into destination, which must
        have room for decodedBase64Capacity (length) bytes.

        Decoding stops at the first '=' or at the end of the text. Characters
        outside the base64 alphabet (line breaks, spaces, anything else) are
        skipped. A final group of 2 or 3 characters gives 1 or 2 bytes; a lone
        final character gives none. Returns the number of bytes written.
    */
size_t decodeBase64 (void* destination, const char* text, size_t length) noexcept;
}
