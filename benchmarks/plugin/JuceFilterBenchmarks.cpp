// SPDX-License-Identifier: GPL-3.0-or-later

// JUCE's own biquad doing the same job: per channel one juce::IIRFilter for
// the high-pass and one for the low-pass, given the kernel's coefficients,
// run over copies of the same input and summed.

#include "BenchmarkSupport.h"

#include <juce_audio_basics/juce_audio_basics.h>

using namespace valleybench;

namespace
{
juce::IIRCoefficients toJuce (const float* c)
{
    return { c[0], c[1], c[0], 1.0, c[2], c[3] };
}

void juceIirFilters (benchmark::State& state)
{
    const auto frames = (int) state.range (0);
    Setup setup (frames);
    juce::IIRFilter highPass[2], lowPass[2];

    for (int c = 0; c < 2; ++c)
    {
        highPass[c].setCoefficients (toJuce (setup.kernel.highPassCoefficients));
        lowPass[c].setCoefficients (toJuce (setup.kernel.lowPassCoefficients));
    }

    std::vector<float> lowPassBuffer ((size_t) frames);

    for (auto _ : state)
    {
        setup.refill();
        auto* const* channels = setup.channelPointers();

        for (int c = 0; c < 2; ++c)
        {
            juce::FloatVectorOperations::copy (lowPassBuffer.data(), channels[c], frames);
            highPass[c].processSamples (channels[c], frames);
            lowPass[c].processSamples (lowPassBuffer.data(), frames);
            juce::FloatVectorOperations::add (channels[c], lowPassBuffer.data(), frames);
        }

        benchmark::DoNotOptimize (setup.left.data());
        benchmark::ClobberMemory();
    }

    countFrames (state, frames);
}

BENCHMARK (juceIirFilters)->Apply (blockSizes);
} // namespace
