// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

namespace testsupport
{

/** Uniform noise in -amplitude..amplitude, the same for the same seed: the
    channels one after the other, each numSamples long. */
inline std::vector<std::vector<float>> noiseChannels (int numChannels, size_t numSamples, unsigned seed, float amplitude)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    std::vector<std::vector<float>> channels ((size_t) numChannels, std::vector<float> (numSamples));

    for (auto& channel : channels)
        for (auto& sample : channel)
            sample = uniform (random);

    return channels;
}

/** One channel of noiseChannels. */
inline std::vector<float> noise (size_t numSamples, unsigned seed, float amplitude)
{
    return noiseChannels (1, numSamples, seed, amplitude)[0];
}

/** True when both hold the same bits, so that -0 differs from 0 and a NaN
    equals the same NaN. */
template <typename Sample>
bool sameBits (const Sample* a, const Sample* b, size_t count)
{
    return std::memcmp (a, b, count * sizeof (Sample)) == 0;
}

template <typename Sample>
bool sameBits (const std::vector<Sample>& a, const std::vector<Sample>& b)
{
    return a.size() == b.size() && sameBits (a.data(), b.data(), a.size());
}

} // namespace testsupport
