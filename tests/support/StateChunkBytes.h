// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport
{

/** The bytes of a state chunk around any text, spelled out rather than made by
    the plug-in's own writer, so that tests can pin the layout and hand a
    plug-in bytes its writer would never produce: "VC2!", the length field
    (4 bytes, little-endian), the text and a zero byte. */
inline std::vector<uint8_t> stateChunkBytes (const std::string& text, uint32_t lengthField)
{
    std::vector<uint8_t> chunk { 0x56, 0x43, 0x32, 0x21 };

    for (int shift = 0; shift < 32; shift += 8)
        chunk.push_back ((uint8_t) (lengthField >> shift));

    chunk.insert (chunk.end(), text.begin(), text.end());
    chunk.push_back (0);
    return chunk;
}

/** A state chunk whose length field is the text's length. */
inline std::vector<uint8_t> stateChunkBytes (const std::string& text)
{
    return stateChunkBytes (text, (uint32_t) text.size());
}

} // namespace testsupport
