// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "parameters/FloatParameter.h"
#include "parameters/FrequencyParameter.h"
#include "plugin/dsp/ValleyFilterKernel.h"
#include "plugin/dsp/ValleyParameter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace valleybench
{
/** A typical setting at 44.1 kHz and a stereo block of noise to filter. */
struct Setup
{
    explicit Setup (int frames)
        : numFrames (frames)
    {
        frequency.setValue (700.0);
        resonance.setValue (0.5);
        valleySize.setValue (60.0);
        kernel.recalculateCoefficients (44100.0);

        std::mt19937 random (1);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);

        for (auto* channel : { &inputLeft, &inputRight, &left, &right })
            channel->resize ((size_t) frames);

        for (int i = 0; i < frames; ++i)
        {
            inputLeft[(size_t) i] = uniform (random);
            inputRight[(size_t) i] = uniform (random);
        }
    }

    // Each iteration filters the same input again, so that repeated filtering
    // does not drift the signal (every variant pays for the same copy).
    void refill() noexcept
    {
        std::memcpy (left.data(), inputLeft.data(), (size_t) numFrames * sizeof (float));
        std::memcpy (right.data(), inputRight.data(), (size_t) numFrames * sizeof (float));
    }

    float* channels[2] { nullptr, nullptr };

    float* const* channelPointers() noexcept
    {
        channels[0] = left.data();
        channels[1] = right.data();
        return channels;
    }

    const int numFrames;
    marovel::FrequencyParameter frequency { "Frequency", 400.0, 1400.0, 400.0 };
    marovel::FloatParameter resonance { "Resonance", (double) 0.1f, (double) std::sqrt (2.0f), 1.0 };
    ValleyParameter valleySize { "Valley Size" };
    ValleyFilterKernel kernel { frequency, resonance, valleySize };
    std::vector<float> inputLeft, inputRight, left, right;
};

inline void countFrames (benchmark::State& state, int frames)
{
    state.SetItemsProcessed (state.iterations() * frames);
    // Inverted rate: seconds per frame, shown with an SI prefix (e.g. 3.1ns).
    state.counters["per_frame"] = benchmark::Counter ((double) frames,
                                                      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

inline void blockSizes (benchmark::internal::Benchmark* b)
{
    b->Arg (64)->Arg (512)->Arg (4096);
}
} // namespace valleybench
