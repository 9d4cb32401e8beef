// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The state chunk's layout without JUCE: an 8-byte header (magic 0x21324356,
// then the text's length, both little-endian), the one-line XML text, a zero
// byte. Programs built on another copy of JUCE than the plug-in's read chunks
// through this, and parse the text with their own.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace marovel
{
namespace StateChunkText
{
    constexpr uint32_t magicNumber = 0x21324356;
    constexpr size_t headerSize = 8;

    // The (safe) name of a plug-in's read-only version text, which the
    // chunk leaves out: a restore must not show an older version's.
    constexpr const char* versionParameterName = "Version";

    // Hostile chunks must not cost the host more than a moment. The parser
    // recurses once per nested element and gets slow on deep nesting. A
    // chunk of ours holds one '<'.
    constexpr long maximumMarkupCount = 256;

    inline uint32_t littleEndianAt (const void* data, size_t offset) noexcept
    {
        const auto* bytes = static_cast<const uint8_t*> (data) + offset;
        return (uint32_t) bytes[0] | ((uint32_t) bytes[1] << 8) | ((uint32_t) bytes[2] << 16) | ((uint32_t) bytes[3] << 24);
    }

    inline char asciiLower (char c) noexcept
    {
        return (c >= 'A' && c <= 'Z') ? char (c - 'A' + 'a') : c;
    }

    /** Where word (in lower case) first occurs in the text from from on,
        ignoring ASCII case; length when it does not. */
    inline size_t find (const char* text, size_t length, const char* word, size_t from = 0) noexcept
    {
        const auto n = std::strlen (word);

        for (size_t i = from; i + n <= length; ++i)
        {
            size_t k = 0;

            while (k < n && asciiLower (text[i + k]) == word[k])
                ++k;

            if (k == n)
                return i;
        }

        return length;
    }

    // Markup that JUCE's parser mishandles. A document type brings entities,
    // which it expands recursively. A processing instruction inside the
    // element followed by text sends it round in circles, so only a leading
    // XML declaration is let through.
    inline bool containsTroublesomeMarkup (const char* text, size_t length) noexcept
    {
        if (find (text, length, "<!doctype") != length)
            return true;

        auto start = size_t (0);

        while (start < length && (text[start] == ' ' || (text[start] >= '\t' && text[start] <= '\r')))
            ++start;

        auto instruction = find (text, length, "<?");

        if (instruction == start && instruction != length)
            instruction = find (text, length, "<?", find (text, length, "?>", start + 2));

        return instruction != length;
    }

    // JUCE's text pointers step over as many bytes as a lead byte announces,
    // past the end of the text if it ends early; only whole sequences pass.
    inline bool isWholeUtf8 (const char* text, size_t length) noexcept
    {
        for (size_t i = 0; i < length;)
        {
            const auto c = static_cast<unsigned char> (text[i]);
            const size_t following = c < 0x80                   ? 0
                                     : (c >= 0xC2 && c <= 0xDF) ? 1
                                     : (c >= 0xE0 && c <= 0xEF) ? 2
                                     : (c >= 0xF0 && c <= 0xF4) ? 3
                                                                : length;

            if (following >= length - i)
                return false;

            for (size_t k = 1; k <= following; ++k)
                if ((static_cast<unsigned char> (text[i + k]) & 0xC0) != 0x80)
                    return false;

            i += following + 1;
        }

        return true;
    }

    inline bool startsWithIgnoringCase (const char* text, size_t length, const char* word) noexcept
    {
        const auto n = std::strlen (word);
        return n <= length && find (text, n, word) == 0;
    }

    // Only the predefined entities and complete character references: with
    // no document type nothing else is defined, and JUCE's parser reads the
    // name of an unknown reference back in as markup, and steps past the end
    // of the text over a character reference that the text cuts off.
    inline bool hasOnlyKnownReferences (const char* text, size_t length) noexcept
    {
        for (size_t i = 0; i < length; ++i)
        {
            if (text[i] != '&')
                continue;

            const auto* rest = text + i + 1;
            const auto restLength = length - i - 1;

            if (startsWithIgnoringCase (rest, restLength, "amp;") || startsWithIgnoringCase (rest, restLength, "quot;")
                || startsWithIgnoringCase (rest, restLength, "apos;") || startsWithIgnoringCase (rest, restLength, "lt;")
                || startsWithIgnoringCase (rest, restLength, "gt;"))
                continue;

            if (restLength == 0 || rest[0] != '#')
                return false;

            size_t j = 1;
            const bool hex = j < restLength && (rest[j] == 'x' || rest[j] == 'X');
            j += hex ? 1 : 0;
            const auto firstDigit = j;

            while (j < restLength && (std::isdigit (static_cast<unsigned char> (rest[j])) || (hex && std::isxdigit (static_cast<unsigned char> (rest[j])))))
                ++j;

            if (j == firstDigit || j == restLength || rest[j] != ';')
                return false;

            i += j + 1;
        }

        return true;
    }

    /** The chunk's text (up to its zero byte) as the plug-in would parse it,
        or nothing for bytes that are no chunk or whose text it refuses. */
    inline std::optional<std::string_view> textOf (const void* data, size_t sizeInBytes) noexcept
    {
        if (data == nullptr || sizeInBytes <= headerSize || littleEndianAt (data, 0) != magicNumber)
            return std::nullopt;

        const auto declaredLength = littleEndianAt (data, 4);

        if (declaredLength == 0 || declaredLength > (uint32_t) INT32_MAX)
            return std::nullopt;

        const auto* text = static_cast<const char*> (data) + headerSize;
        auto length = std::min<size_t> (sizeInBytes - headerSize, declaredLength);

        // The text ends at a zero byte, as a JUCE String would end it.
        length = size_t (std::find (text, text + length, '\0') - text);

        if (length == 0
            || ! isWholeUtf8 (text, length)
            || std::count (text, text + length, '<') > maximumMarkupCount
            || containsTroublesomeMarkup (text, length)
            || ! hasOnlyKnownReferences (text, length))
            return std::nullopt;

        return std::string_view (text, length);
    }
}
}
