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

/** What a file's chunk headers say of its audio, read from the headers
    alone, since a decoder shortens them to what the file holds. */
struct DeclaredAudio
{
    std::int64_t offset = 0; // where the audio bytes start
    std::uint64_t bytes = 0; // how many the header promises
    std::optional<std::int64_t> frames; // a frame count it gives beside (AIFF's COMM)
};

/** The audio a RIFF, RF64, W64, AIFF, CAF or AU file's header promises,
    whatever its encoding. nullopt for other files, a size a streaming writer
    leaves open (0, 0xffffffff or CAF's -1), or no audio chunk before the end. */
std::optional<DeclaredAudio> declaredAudio (const ReadAt& read, std::int64_t fileSize);

} // namespace render
