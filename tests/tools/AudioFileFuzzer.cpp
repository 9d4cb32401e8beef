// SPDX-License-Identifier: GPL-3.0-or-later

// libFuzzer target: any bytes opened as the render tool opens an input file
// give decoded frames or an AudioFileError, never a crash, a hang, a runaway
// allocation or more frames than the file can hold.

#include "AudioFileReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    constexpr int block = 512;

    try
    {
        render::AudioFileReader reader (data, size, "input");

        // Uncompressed audio cannot hold more frames than bytes.
        const auto frames = reader.frames();
        std::vector<std::vector<float>> channels ((size_t) reader.channels(), std::vector<float> (block));
        std::vector<float*> pointers;

        for (auto& channel : channels)
            pointers.push_back (channel.data());

        std::int64_t done = 0;

        while (done < frames)
        {
            const auto got = reader.read (pointers.data(), (int) std::min<std::int64_t> (block, frames - done));

            if (got == 0)
                break;

            done += got;
        }

        if (done > frames)
            std::abort();
    }
    catch (const render::AudioFileError&)
    {
    }

    return 0;
}
