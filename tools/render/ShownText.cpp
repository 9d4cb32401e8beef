// SPDX-License-Identifier: GPL-3.0-or-later

#include "ShownText.h"

#include <cstdint>
#include <cstdio>

namespace render
{

namespace
{
    /** Length of the UTF-8 sequence of printable text at at, 0 if none. */
    size_t sequenceAt (std::string_view bytes, size_t at)
    {
        const auto lead = (unsigned char) bytes[at];

        // Printable ASCII stands for itself. Control bytes and 0x7f go on to the length test
        // below, get length 0 and so end up escaped.
        if (lead >= 0x20 && lead < 0x7f)
            return 1;

        // 0xc0 and 0xc1 could only begin overlong forms and 0xf5 upwards lies beyond Unicode, so
        // they get 0, as does a continuation byte with no lead before it.
        const size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
                                                             : lead >= 0xf0 && lead <= 0xf4   ? 4
                                                                                              : 0;

        if (length == 0 || at + length > bytes.size())
            return 0;

        // The shift leaves just the payload bits of the lead byte: 0x1f for two bytes, 0x0f for
        // three, 0x07 for four.
        std::uint32_t code = lead & (0x7f >> length);

        for (size_t i = 1; i < length; ++i)
        {
            const auto next = (unsigned char) bytes[at + i];

            if ((next & 0xc0) != 0x80)
                return 0;

            code = (code << 6) | (next & 0x3f);
        }

        // Overlong forms, surrogates, beyond Unicode, and the C1 controls.
        const std::uint32_t least[] = { 0, 0, 0x80, 0x800, 0x10000 };

        // The table is indexed by length. For example e0 80 80 decodes to 0, below 0x800, and c2
        // 85 decodes to 0x85, a C1 control below 0xa0; both are refused.
        if (code < least[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff || code < 0xa0)
            return 0;

        return length;
    }

    std::string escaped (std::string_view bytes)
    {
        std::string text;

        for (size_t at = 0; at < bytes.size();)
        {
            // A failed sequence costs one byte, not its whole claimed length, so valid text
            // straight after a stray lead byte is still shown.
            if (const auto length = sequenceAt (bytes, at); length > 0)
            {
                text.append (bytes.substr (at, length));
                at += length;
                continue;
            }

            char code[8];
            std::snprintf (code, sizeof (code), "\\x%02x", (unsigned) (unsigned char) bytes[at]);
            text += code;
            ++at;
        }

        return text;
    }

    /** Moves at back to the start of the UTF-8 sequence it is inside. */
    size_t sequenceStart (std::string_view bytes, size_t at)
    {
        for (int i = 0; i < 3 && at > 0 && at < bytes.size() && ((unsigned char) bytes[at] & 0xc0) == 0x80; ++i)
            --at;

        return at;
    }
}

std::string shownText (std::string_view bytes, size_t maximum)
{
    // The limit counts input bytes, before escaping. Below 16 there is no cutting at all.
    if (bytes.size() <= maximum || maximum < 16)
        return escaped (bytes);

    // With a maximum of 200 the head ends at byte 133 and the tail takes the last 66. Both cuts
    // move back to a sequence start, since a split character would show up as escapes.
    const auto head = sequenceStart (bytes, maximum * 2 / 3);
    const auto tail = sequenceStart (bytes, bytes.size() - maximum / 3);
    return escaped (bytes.substr (0, head)) + "[... " + std::to_string (bytes.size()) + " bytes in all ...]"
           + escaped (bytes.substr (tail));
}

} // namespace render
