// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace render
{

/** Reads up to size bytes at offset into destination; returns how many. */
using ReadAt = std::function<size_t (std::int64_t offset, void* destination, size_t size)>;

/** The frames a RIFF, RF64 or AIFF file's header promises, read from its
    chunk headers alone (a decoder shortens them to what the file holds):
    the audio chunk's size over frameBytes, or AIFF's frame count if larger.
    nullopt for other files, a size a streaming writer leaves open (0 or
    0xffffffff), or no audio chunk before the end. */
std::optional<std::int64_t> declaredFrames (const ReadAt& read, std::int64_t fileSize, int frameBytes);

} // namespace render
