// SPDX-License-Identifier: GPL-3.0-or-later

// Automation: what parameter changes between blocks do to the output, against
// the plain recurrence that takes every new coefficient set as it comes.

#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

using namespace kerneltest;

namespace
{
// Renders the same stereo noise block by block through the kernel and through a plain recurrence,
// then compares peaks and samples. A callback turns a block's index into a setting, which is
// applied before that block is filtered. Both renderers take the audio by value, so they start
// from equal input, and each keeps one filter for the whole run, so the taps carry over from block
// to block. The tests bound random jumps, sort automation into exact and gliding cases, and find
// the frame at which a glide ends.
constexpr double sampleRate = 44100.0;

struct Setting
{
    // Position is on the control's own scale, not in Hz; the valley parameter turns it into a
    // width through its curve.
    double frequency, resonance, position;
};

using Automation = std::function<Setting (int block)>;

// Holds copies rather than pointers, since the kernel they are read from is gone once
// coefficientsOf returns.
struct Coefficients
{
    // Each set is b0, b1, a1, a2. The recurrence uses k[0] for both the newest and the oldest
    // input, so b2 needs no place of its own.
    float highPass[4], lowPass[4];
};

// Builds a new kernel on every call and filters nothing with it, so the result depends on the
// setting alone and not on any setting before it.
Coefficients coefficientsOf (const Setting& s)
{
    Filter f;
    f.set (s.frequency, s.resonance, s.position);
    // Recalculation derives the coefficients from the parameters, so the values must already be in
    // place.
    f.kernel.recalculateCoefficients (sampleRate);
    Coefficients c;
    std::copy (f.kernel.highPassCoefficients, f.kernel.highPassCoefficients + 4, c.highPass);
    std::copy (f.kernel.lowPassCoefficients, f.kernel.lowPassCoefficients + 4, c.lowPass);
    return c;
}

/** Stereo noise of amplitude 0.5, as an upstream mix might send. */
std::vector<std::vector<float>> program (int numSamples)
{
    // The seed is fixed, so every run of a given length filters the same noise.
    auto channels = noise (2, numSamples, 21);

    for (auto& channel : channels)
        for (auto& x : channel)
            x *= 0.5f;

    return channels;
}

/** The kernel's output for the input, one setting per block. */
std::vector<std::vector<float>> kernelOutput (std::vector<std::vector<float>> audio, int blockSize, const Automation& automation)
{
    // One kernel serves all the blocks. It therefore meets each new setting with the old taps and
    // the old corners, which is what makes a large change glide.
    Filter f;
    const auto numSamples = (int) audio[0].size();

    // The last block may be short: 44100 frames in blocks of 512 give 86 full blocks and one of 68
    // frames.
    for (int start = 0, block = 0; start < numSamples; start += blockSize, ++block)
    {
        const auto s = automation (block);
        f.set (s.frequency, s.resonance, s.position);
        f.kernel.recalculateCoefficients (sampleRate);
        // The kernel filters in place, so these point into this function's own copy of the audio.
        float* channels[] = { audio[0].data() + start, audio[1].data() + start };
        f.kernel.process (channels, 2, std::min (blockSize, numSamples - start));
    }

    return audio;
}

/** The plain recurrence given each block's coefficient set as it comes. */
std::vector<std::vector<float>> literalOutput (std::vector<std::vector<float>> audio, int blockSize, const Automation& automation)
{
    // Only the taps carry over here; the recurrence keeps no coefficients and so cannot glide.
    ReferenceFilter r;
    const auto numSamples = (int) audio[0].size();

    for (int start = 0, block = 0; start < numSamples; start += blockSize, ++block)
    {
        // These are the sets the kernel is heading for, applied in full from the block's first
        // frame.
        const auto c = coefficientsOf (automation (block));
        float* channels[] = { audio[0].data() + start, audio[1].data() + start };
        r.process (c.highPass, c.lowPass, channels, 2, std::min (blockSize, numSamples - start));
    }

    return audio;
}

float peakOf (const std::vector<std::vector<float>>& audio)
{
    float peak = 0.0f;

    // A NaN or infinite sample turns the peak into infinity, and the maximum with later finite
    // samples keeps it there. A runaway thus compares as larger than any finite bound.
    for (const auto& channel : audio)
        for (const auto y : channel)
            peak = std::isfinite (y) ? std::max (peak, std::abs (y)) : std::numeric_limits<float>::infinity();

    return peak;
}

// Walks the shape of the first argument, so the second must have at least as many channels and
// samples.
float largestDifference (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    float largest = 0.0f;

    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            largest = std::max (largest, std::abs (a[c][i] - b[c][i]));

    return largest;
}

double between (double low, double high, double t)
{
    // When both ends are equal the difference is zero and the result is exactly that value for any
    // t, so a parameter meant to stay fixed does not drift by rounding.
    return low + (high - low) * t;
}
} // namespace

//==============================================================================
// Random settings, one per block of 16, 64 or 512 frames, against every static
// setting of the same ranges on the same input. The plain recurrence, fed each block's set as
// it comes, runs away at low Resonance; the kernel must stay within twice the
// loudest static setting.
TEST (ValleyFilterAutomation, RandomJumpsStayWithinTwiceTheLoudestStaticSetting)
{
    struct Ranges
    {
        // Each pair is the low and the high end; equal ends hold that parameter still.
        double frequency[2], resonance[2], position[2];
    };

    struct Mode
    {
        const char* what;
        Ranges ranges;
    };

    const double lowest = resonanceMinimum, highest = resonanceMaximum;

    const Mode modes[] = {
        { "Valley Size, lowest Resonance", { { 400, 400 }, { lowest, lowest }, { 5, 100 } } },
        { "Valley Size, default Resonance", { { 400, 400 }, { 1, 1 }, { 5, 100 } } },
        { "Frequency, lowest Resonance", { { 400, 1400 }, { lowest, lowest }, { 50, 50 } } },
        { "Frequency, default Resonance", { { 400, 1400 }, { 1, 1 }, { 50, 50 } } },
        { "Resonance, wide valley", { { 1400, 1400 }, { lowest, highest }, { 100, 100 } } },
        { "all three", { { 400, 1400 }, { lowest, highest }, { 5, 100 } } },
    };

    constexpr int numSamples = 44100;
    const auto input = program (numSamples);

    std::printf ("\n%-32s %6s %10s %12s %10s\n", "jumping each block", "frames", "static", "recurrence", "kernel");

    for (const auto& mode : modes)
    {
        SCOPED_TRACE (mode.what);
        const auto& r = mode.ranges;

        // The loudest static setting on a grid over the ranges.
        float loudestStatic = 0.0f;
        // A fixed parameter gets 0 steps, hence one pass of its loop. With all three moving, the
        // grid has 6 * 5 * 20 = 600 settings; with Valley Size alone it has 20, at 5, 10 and so on
        // up to 100.
        const int steps[] = { r.frequency[0] < r.frequency[1] ? 5 : 0,
                              r.resonance[0] < r.resonance[1] ? 4 : 0,
                              r.position[0] < r.position[1] ? 19 : 0 };

        for (int i = 0; i <= steps[0]; ++i)
            for (int j = 0; j <= steps[1]; ++j)
                for (int k = 0; k <= steps[2]; ++k)
                {
                    // The test on the step count avoids 0 / 0 for a fixed parameter.
                    const Setting s { between (r.frequency[0], r.frequency[1], steps[0] > 0 ? i / double (steps[0]) : 0.0),
                                      between (r.resonance[0], r.resonance[1], steps[1] > 0 ? j / double (steps[1]) : 0.0),
                                      between (r.position[0], r.position[1], steps[2] > 0 ? k / double (steps[2]) : 0.0) };
                    // The whole input goes through as one block, so the callback is asked once and
                    // nothing changes during the run.
                    loudestStatic = std::max (loudestStatic, peakOf (kernelOutput (input, numSamples, [s] (int) { return s; })));
                }

        for (const int blockSize : { 16, 64, 512 })
        {
            std::vector<Setting> settings;
            // Seeded anew for each block size, so the longer blocks run through the first part of
            // the same sequence of settings as the shorter ones.
            std::mt19937 random (5);
            std::uniform_real_distribution<double> uniform (0.0, 1.0);

            // The extra setting is for the short block at the end: 44100 / 512 gives 86, and block
            // 86 still holds 68 frames.
            for (int block = 0; block < numSamples / blockSize + 1; ++block)
                settings.push_back ({ between (r.frequency[0], r.frequency[1], uniform (random)),
                                      between (r.resonance[0], r.resonance[1], uniform (random)),
                                      between (r.position[0], r.position[1], uniform (random)) });

            const Automation jumps = [&settings] (int block) { return settings[(size_t) block]; };
            // Printed for comparison only; no expectation rests on it.
            const auto literalPeak = peakOf (literalOutput (input, blockSize, jumps));
            const auto kernelPeak = peakOf (kernelOutput (input, blockSize, jumps));

            std::printf ("%-32s %6d %10.3f %12.3f %10.3f\n", mode.what, blockSize, (double) loudestStatic, (double) literalPeak, (double) kernelPeak);
            EXPECT_LE (kernelPeak, 2.0f * loudestStatic) << blockSize << "-frame blocks";
        }
    }
}

//==============================================================================
// Ordinary automation moves the corners by less than half an octave per block
// and must give exactly the plain recurrence; steps beyond that glide, and the
// departure is reported.
TEST (ValleyFilterAutomation, OrdinaryAutomationIsThePlainRecurrence)
{
    struct Case
    {
        const char* what;
        int blockSize;
        Automation automation;
        // True if every move stays below half an octave per block, so that the kernel must match
        // bit for bit; false if it must glide.
        bool exact;
    };

    constexpr int numSamples = 2 * 44100;
    const auto lowest = resonanceMinimum;

    // The position follows the frames elapsed, so it needs the block size. A block of 512 frames
    // moves it by 95 * 512 / 88200, about 0.55.
    const auto sweep = [lowest] (int blockSize) {
        // Valley Size from 5 to 100 over two seconds.
        return [lowest, blockSize] (int block) { return Setting { 400.0, lowest, std::min (100.0, 5.0 + 95.0 * block * blockSize / (2.0 * 44100.0)) }; };
    };

    const auto drag = [] (int blockSize, double from, double to, double seconds) {
        // A knob dragged at an even speed, then held.
        return [blockSize, from, to, seconds] (int block) {
            // Capped at 1 to hold the end value. Over 0.1 s, which is 4410 frames, a 512-frame
            // block covers about 11.6 % of the travel, or 11 positions of the way from 5 to 100;
            // over 0.25 s from 20 to 80 it covers about 2.8.
            const auto t = std::min (1.0, block * blockSize / (seconds * 44100.0));
            return Setting { 700.0, 0.5, from + (to - from) * t };
        };
    };

    const auto step = [] (Setting before, Setting after) {
        // In blocks of 64 the change comes at frame 6400, when the taps are full of the old
        // setting's signal.
        return [before, after] (int block) { return block < 100 ? before : after; };
    };

    // Resonance moves no corner, so even its large step is exact. Frequency from 400 to 1400 moves
    // the low corner by about 1.8 octaves and has to glide.
    const Case cases[] = {
        { "sweep, 64-frame blocks", 64, sweep (64), true },
        { "sweep, 512-frame blocks", 512, sweep (512), true },
        { "knob drag 20 to 80 in 0.25 s, 64 frames", 64, drag (64, 20.0, 80.0, 0.25), true },
        { "knob drag 20 to 80 in 0.25 s, 512 frames", 512, drag (512, 20.0, 80.0, 0.25), true },
        { "knob flung 5 to 100 in 0.1 s, 512 frames", 512, drag (512, 5.0, 100.0, 0.1), false },
        { "Resonance 1.0 to 0.1", 64, step ({ 400, 1.0, 50 }, { 400, lowest, 50 }), true },
        { "Valley Size 50 to 55", 64, step ({ 400, 1.0, 50 }, { 400, 1.0, 55 }), true },
        { "Valley Size 50 to 60", 64, step ({ 400, 1.0, 50 }, { 400, 1.0, 60 }), false },
        { "Frequency 400 to 1400", 64, step ({ 400, 1.0, 50 }, { 1400, 1.0, 50 }), false },
        { "Valley Size 5 to 100, lowest Resonance", 64, step ({ 400, lowest, 5 }, { 400, lowest, 100 }), false },
    };

    const auto input = program (numSamples);
    std::printf ("\n%-40s %10s %12s\n", "automation", "peak", "departure");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto literal = literalOutput (input, c.blockSize, c.automation);
        const auto actual = kernelOutput (input, c.blockSize, c.automation);
        const auto departure = largestDifference (actual, literal);
        std::printf ("%-40s %10.3f %12.3g\n", c.what, (double) peakOf (literal), (double) departure);

        if (c.exact)
        {
            EXPECT_TRUE (sameBits (actual[0], literal[0]) && sameBits (actual[1], literal[1]));
        }
        else
        {
            // Without this, a case that had stopped gliding would pass on the peak alone.
            EXPECT_GT (departure, 0.0f) << "the case no longer glides: move it to the exact ones";
            // Gliding may change the output but must not make it louder than the abrupt change
            // does.
            EXPECT_LE (peakOf (actual), peakOf (literal));
        }
    }
}

// A large jump glides in steps of half an octave, one per 32 frames, and then
// runs on the new setting's own coefficients, bit for bit.
TEST (ValleyFilterAutomation, LargeJumpLandsOnTheNewSetting)
{
    struct Case
    {
        Setting before, after;
    };

    // The first case moves only the high-pass corner, the second moves both corners, and the third
    // changes Resonance along with them.
    const Case cases[] = {
        { { 400, 1.0, 50 }, { 400, 1.0, 60 } },
        { { 400, 1.0, 50 }, { 1400, 1.0, 50 } },
        { { 1400, resonanceMinimum, 100 }, { 400, resonanceMaximum, 5 } },
    };

    // Whether, after the jump and glidingFrames frames, the kernel filters
    // exactly as the new setting's coefficients do from the taps it has.
    const auto landedAfter = [] (const Case& c, int glidingFrames) {
        Filter f;
        f.set (c.before.frequency, c.before.resonance, c.before.position);
        f.kernel.recalculateCoefficients (sampleRate);
        auto warmUp = noise (2, 1000, 31);
        // Fills the taps and leaves the kernel running on the old setting, so that the next
        // recalculation is a jump.
        f.kernel.process (pointers (warmUp).data(), 2, 1000);

        f.set (c.after.frequency, c.after.resonance, c.after.position);
        f.kernel.recalculateCoefficients (sampleRate);
        auto gliding = noise (2, glidingFrames, 32);
        // The glide advances with the frames filtered, so the length of this block decides how far
        // it gets.
        f.kernel.process (pointers (gliding).data(), 2, glidingFrames);

        ReferenceFilter fromHere;
        const auto t = taps (f.kernel);
        // The offsets follow the order in which taps() appends: 6 high-pass inputs, 6 low-pass
        // inputs, 4 high-pass outputs, 4 low-pass outputs.
        std::copy (t.begin(), t.begin() + 6, &fromHere.highPassInput[0][0]);
        std::copy (t.begin() + 6, t.begin() + 12, &fromHere.lowPassInput[0][0]);
        std::copy (t.begin() + 12, t.begin() + 16, &fromHere.highPassOutput[0][0]);
        std::copy (t.begin() + 16, t.begin() + 20, &fromHere.lowPassOutput[0][0]);

        auto actual = noise (2, 500, 33);
        auto expected = actual;
        // If a step of the glide were still to come, some of these 500 frames would use
        // coefficients other than the published ones, and the outputs would differ.
        f.kernel.process (pointers (actual).data(), 2, 500);
        fromHere.process (f.kernel.highPassCoefficients, f.kernel.lowPassCoefficients, pointers (expected).data(), 2, 500);
        return actual == expected;
    };

    const auto octaves = [] (double from, double to) {
        // Corners are compared by the tangent of pi * f / sampleRate, the scale of the bilinear
        // transform. It is close to plain octaves at low frequencies but stretches towards half
        // the sample rate.
        const auto tangent = [] (double hz) { return std::tan (hz * 3.141592653589793 / sampleRate); };
        return std::abs (std::log2 (tangent (to) / tangent (from)));
    };

    for (const auto& c : cases)
    {
        ValleyParameter curve ("Valley Size");
        // The corner that moves further sets the length of the glide. For 400 to 1400 Hz at
        // position 50 that is the low one, at about 1.81 octaves.
        const auto move = std::max (octaves (c.before.frequency + curve.widthAt (c.before.position),
                                             c.after.frequency + curve.widthAt (c.after.position)),
                                    octaves (c.before.frequency, c.after.frequency));
        // 1.81 / 0.5 is 3.62, so 4 steps: at frames 0, 32, 64 and 96. After 95 frames the kernel
        // is still short of the new setting, after 96 it is there.
        const auto steps = (int) std::ceil (move / 0.5);
        SCOPED_TRACE (testing::Message() << move << " octaves, " << steps << " steps");
        // A single step would take effect at once, and the check below would ask for -1 frames.
        ASSERT_GT (steps, 1);

        // The last step comes 32 frames after the one before it.
        EXPECT_FALSE (landedAfter (c, 32 * (steps - 1) - 1));
        EXPECT_TRUE (landedAfter (c, 32 * (steps - 1)));
    }
}
