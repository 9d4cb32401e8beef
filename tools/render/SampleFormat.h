// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace render
{

/** How samples are stored: integers of a bit depth, or 32-bit floats. */
struct SampleFormat
{
    int bits = 32;
    bool isFloat = true;

    bool operator== (const SampleFormat& other) const noexcept
    {
        return bits == other.bits && isFloat == other.isFloat;
    }
};

} // namespace render
