// SPDX-License-Identifier: GPL-3.0-or-later

#include "TestSignal.h"

#include <cmath>
#include <cstdint>

namespace render
{

namespace
{
    constexpr double partSeconds = 5.0;
    constexpr float partPeak = 0.5f; // -6 dBFS
    constexpr double fadeSeconds = 0.01;

    // A small generator of our own, so that the noise never depends on a
    // library's choice of algorithm.
    struct Xorshift
    {
        // Must not start at 0: shifts and exclusive ors of 0 give 0 for ever, which would be a
        // constant output of -1.
        uint64_t state;

        float nextBipolar() noexcept
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            // The top 53 bits fit a double exactly. Dividing by 2 to the power 53 gives 0 up to
            // just below 1, then stretched to -1 up to 1; a shifted value of half that power gives
            // 0.
            return (float) ((double) (state >> 11) / 9007199254740992.0 * 2.0 - 1.0);
        }
    };

    // Paul Kellet's pink filter: -3 dB per octave within 0.05 dB above 10 Hz.
    void writePinkNoise (float* samples, int count, uint64_t seed)
    {
        Xorshift random { seed };
        float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;

        for (int i = 0; i < count; ++i)
        {
            const auto white = random.nextBipolar();
            b0 = 0.99886f * b0 + white * 0.0555179f;
            b1 = 0.99332f * b1 + white * 0.0750759f;
            b2 = 0.96900f * b2 + white * 0.1538520f;
            b3 = 0.86650f * b3 + white * 0.3104856f;
            b4 = 0.55000f * b4 + white * 0.5329522f;
            b5 = -0.7616f * b5 - white * 0.0168980f;
            samples[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362f;
            // Set after the sum on purpose: samples[i] uses the b6 made from the previous white
            // value, a delay of one sample.
            b6 = white * 0.115926f;
        }
    }

    void writeSweep (float* samples, int count, double sampleRate)
    {
        const double f1 = 20.0;
        // At 48000 Hz the sweep ends at 20000 Hz, as 0.45 of the rate is 21600. At 44100 Hz it
        // ends at 19845 Hz, still below half the rate.
        const double f2 = std::min (20000.0, 0.45 * sampleRate);
        const double duration = count / sampleRate;
        const double rate = std::log (f2 / f1);

        for (int i = 0; i < count; ++i)
        {
            const double t = i / sampleRate;
            // This is the integral of a frequency that grows exponentially from f1 at t = 0 to f2
            // at t = duration. Taking the sine of frequency times time instead would sweep too
            // far.
            const double phase = 2.0 * juce::MathConstants<double>::pi * f1 * duration / rate
                                 * (std::exp (t / duration * rate) - 1.0);
            samples[i] = (float) std::sin (phase);
        }
    }

    void normaliseAndFade (float* samples, int count, double sampleRate)
    {
        float peak = 0.0f;

        for (int i = 0; i < count; ++i)
            peak = std::max (peak, std::abs (samples[i]));

        // A silent part gets gain 0 rather than a division by zero.
        const auto gain = peak > 0.0f ? partPeak / peak : 0.0f;
        // 480 samples at 48000 Hz. The cap at half the part keeps the two fades from overlapping.
        const auto fade = std::min (count / 2, (int) (fadeSeconds * sampleRate));

        for (int i = 0; i < count; ++i)
        {
            auto g = gain;
            // The distance to the nearer end serves both fades: gain is 0 on the first and last
            // sample and half-way up at edge 240 of 480. A fade of 0 never enters the branch, so
            // nothing is divided by it.
            const auto edge = std::min (i, count - 1 - i);

            if (edge < fade)
                g *= 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) edge / (float) fade);

            samples[i] *= g;
        }
    }
}

juce::AudioBuffer<float> makeTestSignal (double sampleRate)
{
    // Both parts have this same whole length, 240000 samples at 48000 Hz, so the sweep starts
    // exactly at index part.
    const auto part = (int) std::lround (partSeconds * sampleRate);
    juce::AudioBuffer<float> signal (2, 2 * part);
    signal.clear();

    for (int channel = 0; channel < 2; ++channel)
    {
        auto* noise = signal.getWritePointer (channel);
        writePinkNoise (noise, part, (uint64_t) (0x9E3779B97F4A7C15ull + (unsigned long long) channel * 0x1234567ull));
        // Each part is levelled by itself, as the raw noise and the sweep peak differently. The
        // fades bring both to zero where they meet, which avoids a click.
        normaliseAndFade (noise, part, sampleRate);

        auto* sweep = noise + part;
        writeSweep (sweep, part, sampleRate);
        normaliseAndFade (sweep, part, sampleRate);
    }

    return signal;
}

} // namespace render
