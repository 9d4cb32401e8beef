// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "PluginSession.h"

#include <cstdint>

#include <string>

namespace render
{

/** A parameter moved from one value to another over the render, one step
    per block. */
struct Ramp
{
    int index;
    float from, to;

    /** The value for block b of blocks: from at the first, to at the last. */
    float at (std::int64_t block, std::int64_t blocks) const noexcept
    {
        const auto t = blocks > 1 ? (float) ((double) block / (double) (blocks - 1)) : 0.0f;
        return from + t * (to - from);
    }
};

/** "Name=FROM:TO" in the units the module shows. Throws ParameterError. */
Ramp parseRamp (PluginSession& session, const std::string& text);

} // namespace render
