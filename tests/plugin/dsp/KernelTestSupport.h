// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "parameters/FloatParameter.h"
#include "parameters/FrequencyParameter.h"
#include "plugin/dsp/ValleyFilterKernel.h"
#include "plugin/dsp/ValleyParameter.h"
#include "tests/support/Samples.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace kerneltest
{
inline const double resonanceMinimum = static_cast<double> (0.1f);
inline const double resonanceMaximum = static_cast<double> (std::sqrt (2.0f));

/** The plug-in's three filter parameters and a kernel reading them. */
struct Filter
{
    marovel::FrequencyParameter frequency { "Frequency", 400.0, 1400.0, 400.0 };
    marovel::FloatParameter resonance { "Resonance", resonanceMinimum, resonanceMaximum, 1.0 };
    ValleyParameter valleySize { "Valley Size" };
    ValleyFilterKernel kernel { frequency, resonance, valleySize };

    void set (double f, double r, double position)
    {
        frequency.setValue (f);
        resonance.setValue (r);
        valleySize.setValue (position);
    }
};

/** Channels of uniform noise in -1..1, one vector per channel. */
inline std::vector<std::vector<float>> noise (int numChannels, int numSamples, unsigned seed)
{
    return testsupport::noiseChannels (numChannels, static_cast<size_t> (numSamples), seed, 1.0f);
}

inline std::vector<float*> pointers (std::vector<std::vector<float>>& channels)
{
    std::vector<float*> result;

    for (auto& channel : channels)
        result.push_back (channel.data());

    return result;
}

using testsupport::sameBits;

/** The filtering step written plainly, channel by channel, in the same order
    of operations; the kernel's fast path must match it bit for bit. */
struct ReferenceFilter
{
    float highPassInput[3][2] {};
    float lowPassInput[3][2] {};
    float highPassOutput[2][2] {};
    float lowPassOutput[2][2] {};

    static float section (const float* k, float (&in)[3][2], float (&out)[2][2], int c, float x)
    {
        in[2][c] = in[1][c];
        in[1][c] = in[0][c];
        in[0][c] = x;
        const float y = ((k[0] * in[0][c] + k[1] * in[1][c]) + k[0] * in[2][c]) - k[2] * out[0][c] - k[3] * out[1][c];
        out[1][c] = out[0][c];
        out[0][c] = y;
        return y;
    }

    void process (const float* highPass, const float* lowPass, float* const* channels, int numChannels, int numSamples)
    {
        for (int c = 0; c < numChannels && c < 2; ++c)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const float x = channels[c][i];
                const float yH = section (highPass, highPassInput, highPassOutput, c, x);
                const float yL = section (lowPass, lowPassInput, lowPassOutput, c, x);
                channels[c][i] = yL + yH;
            }
        }
    }
};

/** The taps of the kernel or the reference, flattened, to compare or check for change. */
template <typename FilterWithTaps>
std::vector<float> taps (const FilterWithTaps& f)
{
    std::vector<float> all;
    const auto append = [&all] (const float* first, int count) { all.insert (all.end(), first, first + count); };
    append (&f.highPassInput[0][0], 6);
    append (&f.lowPassInput[0][0], 6);
    append (&f.highPassOutput[0][0], 4);
    append (&f.lowPassOutput[0][0], 4);
    return all;
}
} // namespace kerneltest
