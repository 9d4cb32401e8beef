// SPDX-License-Identifier: GPL-3.0-or-later

#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

using namespace kerneltest;

namespace
{
// Checks the kernel in three ways: its published corners and coefficients against worked numbers
// and computed gains, its output bit for bit against a plain recurrence, and its behaviour against
// other kernels given equivalent settings or input. The usual path is to set the parameters,
// recalculate, then filter blocks in place. Taps last from one block to the next, so a test that
// needs silence resets the kernel or builds a new one. The later tests turn to glides,
// out-of-range parameters, unusable sample rates, bad samples and the decay to zero.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// GoogleTest builds a new fixture for each test, so no taps or coefficients pass from one test to
// another.
class ValleyFilterKernelTest : public ::testing::Test
{
protected:
    // Sets the parameters before recalculating, since the coefficients are derived from them. The
    // taps are left alone; tests that change the setting in mid-run depend on that.
    void prepare (double sampleRate, double f, double r, double position)
    {
        filter.set (f, r, position);
        filter.kernel.recalculateCoefficients (sampleRate);
    }

    Filter filter;
    // A shorthand for the kernel inside filter, not a second one.
    ValleyFilterKernel& kernel = filter.kernel;
};

// A section's gain at a frequency, from its published coefficients (b0, b1,
// a1, a2 with b2 equal to b0), in double precision; and how far rounding
// each coefficient by a few float steps can move it.
struct Gain
{
    double value, tolerance;
};

// Evaluates the transfer function on the unit circle: w is the angle per sample, z1 a delay of one
// sample and z2 a delay of two.
Gain gainOf (const float* c, double frequency, double sampleRate)
{
    const auto w = 2.0 * 3.141592653589793 * frequency / sampleRate;
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
    const auto b0 = double (c[0]), b1 = double (c[1]), a1 = double (c[2]), a2 = double (c[3]);
    const auto numerator = std::abs (b0 + b1 * z1 + b0 * z2), denominator = std::abs (1.0 + a1 * z1 + a2 * z2);
    const auto gain = numerator / denominator;
    // Each coefficient is taken to be off by at most this fraction of itself.
    constexpr double rounding = 8.0 * std::numeric_limits<float>::epsilon();
    // The worst case adds up every term's error, relative to the size of the sum it belongs to.
    // The tolerance therefore grows where large terms nearly cancel, as in the denominator at a
    // low corner. The floor of 1e-300 avoids a division by zero where the numerator vanishes.
    const auto spread = (2.0 * std::abs (b0) + std::abs (b1)) / std::max (numerator, 1e-300)
                        + (1.0 + std::abs (a1) + std::abs (a2)) / denominator;
    // Where the gain is exactly 0 the first term of the tolerance is 0 too, and 1e-12 is what
    // remains.
    return { gain, gain * rounding * spread + 1e-12 };
}

// Places channel 1 after the end of channel 0, not sample by sample, so that one comparison covers
// both. It needs at least two channels.
std::vector<float> interleaved (const std::vector<std::vector<float>>& channels)
{
    auto all = channels[0];
    all.insert (all.end(), channels[1].begin(), channels[1].end());
    return all;
}
} // namespace

//==============================================================================
TEST_F (ValleyFilterKernelTest, WorkedExamples)
{
    struct Case
    {
        double sampleRate, frequency, position;
        // The limit is half the sample rate less 10 Hz: 22040 at 44100 and 15990 at 32000.
        float limit, high, low;
        float highPass[4], lowPass[4]; // NaN: not checked
    };

    const auto unchecked = std::numeric_limits<float>::quiet_NaN();

    // At position 50 the valley is about 2500 Hz wide, so the high-pass corner is near 400 + 2500
    // = 2900. At position 100 it is about 20000, and 1400 + 20000 = 21400 lies above 15990 but
    // below 22040.
    const Case cases[] = {
        { 44100.0, 400.0, 50.0, 22040.0f, 2899.99927f, 400.0f, { 0.7977638f, -1.595528f, -1.525446f, 0.6656092f }, { 7.892766e-04f, 1.578553e-03f, -1.941461f, 0.9446179f } },
        // F + V passes the limit: the high-pass corner sits on it.
        { 32000.0, 1400.0, 100.0, 15990.0f, 15990.0f, 1400.0f, { unchecked, unchecked, unchecked, unchecked }, { unchecked, unchecked, unchecked, unchecked } },
        // Just below the limit: no clamping.
        { 44100.0, 1400.0, 100.0, 22040.0f, 21399.99f, 1400.0f, { unchecked, unchecked, unchecked, unchecked }, { unchecked, unchecked, unchecked, unchecked } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, F " << c.frequency << ", position " << c.position);
        prepare (c.sampleRate, c.frequency, 1.0, c.position);

        EXPECT_EQ (kernel.highCutoffLimit, c.limit);
        // The width comes out of a curve, so the sum may differ in its last bits; the limit and
        // the low corner are compared exactly.
        EXPECT_FLOAT_EQ (kernel.highCutoff, c.high);
        EXPECT_EQ (kernel.lowCutoff, c.low);

        // The tolerance is relative because the coefficients run from about 0.0008 to 1.9, and an
        // absolute one fit for the large ones would hide errors in the small ones. Comparing with
        // NaN would fail, hence the tests.
        for (int i = 0; i < 4; ++i)
        {
            if (! std::isnan (c.highPass[i]))
            {
                EXPECT_NEAR (kernel.highPassCoefficients[i], c.highPass[i], 1e-6f * std::abs (c.highPass[i])) << "high-pass " << i;
            }

            if (! std::isnan (c.lowPass[i]))
            {
                EXPECT_NEAR (kernel.lowPassCoefficients[i], c.lowPass[i], 1e-6f * std::abs (c.lowPass[i])) << "low-pass " << i;
            }
        }
    }

    // The 32 kHz corner is exactly the limit, not a rounding of it.
    prepare (32000.0, 1400.0, 1.0, 100.0);
    EXPECT_EQ (kernel.highCutoff, 15990.0f);

    prepare (44100.0, 1400.0, 1.0, 100.0);
    EXPECT_LT (kernel.highCutoff, kernel.highCutoffLimit);
}

// Over the ranges: the corners where the controls put them, each section a
// second-order filter with the gain 1/Resonance at its own corner and unity
// in its pass band, the block filtered with exactly the published sets, and
// at Valley Size 0 the audio unchanged.
TEST_F (ValleyFilterKernelTest, CornersGainsAndFilteringWithinTheRanges)
{
    // The lists give 8 * 6 * 4 * 7 = 1344 settings. At the lower rates the wide valleys run into
    // the limit: at 22050 Hz it is 11015, so 1400 + 20000 is cut to that.
    const double rates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 };
    const double frequencies[] = { 400.0, 563.2, 748.3314773547883, 1000.0, 1399.99, 1400.0 };
    const double resonances[] = { resonanceMinimum, 0.5, 1.0, resonanceMaximum };
    const double positions[] = { 0.0, 0.5, 10.0, 38.713, 50.0, 99.9, 100.0 };
    const auto input = noise (2, 64, 7);

    for (const auto fs : rates)
        for (const auto f : frequencies)
            for (const auto r : resonances)
                for (const auto p : positions)
                {
                    prepare (fs, f, r, p);
                    const auto where = testing::Message() << fs << " Hz, F " << f << ", R " << r << ", position " << p;
                    // The width in Hz that the position gives, needed both for the expected corner
                    // and to know whether the block is filtered at all.
                    const auto width = filter.valleySize.value();
                    const auto limit = float (fs / 2.0 - 10.0);

                    ASSERT_EQ (kernel.highCutoffLimit, limit) << where;
                    ASSERT_FLOAT_EQ (kernel.highCutoff, std::min (float (f + width), limit)) << where;
                    ASSERT_FLOAT_EQ (kernel.lowCutoff, float (f)) << where;

                    const auto* hp = kernel.highPassCoefficients;
                    const auto* lp = kernel.lowPassCoefficients;
                    // Resonance is rounded to float before the division, so the expected gain
                    // starts from the single-precision value. The lowest setting gives a peak of
                    // about 10.
                    const auto nyquist = fs / 2.0, peak = 1.0 / double (float (r));

                    // These hold at zero width as well: the sets are still published then, though
                    // the block passes unfiltered.
                    const struct
                    {
                        const char* what;
                        Gain gain;
                        double expected;
                    } gains[] = {
                        { "high-pass at its corner", gainOf (hp, double (kernel.highCutoff), fs), peak },
                        { "low-pass at its corner", gainOf (lp, double (kernel.lowCutoff), fs), peak },
                        { "high-pass at Nyquist", gainOf (hp, nyquist, fs), 1.0 },
                        { "low-pass at 0 Hz", gainOf (lp, 0.0, fs), 1.0 },
                        { "high-pass at 0 Hz", gainOf (hp, 0.0, fs), 0.0 },
                        { "low-pass at Nyquist", gainOf (lp, nyquist, fs), 0.0 },
                    };

                    for (const auto& g : gains)
                        ASSERT_NEAR (g.gain.value, g.expected, g.gain.tolerance) << where << ", " << g.what;

                    auto filtered = input;
                    kernel.process (pointers (filtered).data(), 2, 64);
                    auto expected = input;

                    // At zero width the expected block stays a plain copy of the input.
                    if (width > 0.0)
                        ReferenceFilter().process (hp, lp, pointers (expected).data(), 2, 64);

                    ASSERT_TRUE (sameBits (interleaved (filtered), interleaved (expected))) << where;
                    // The reference is new for every setting, so the kernel must start from
                    // silence too. Neighbouring settings can lie octaves apart, and the next one
                    // must apply at once rather than glide from this one.
                    kernel.reset();
                }
}

TEST_F (ValleyFilterKernelTest, FrequencyBelowTwentyHertzGivesLowCutoffTwenty)
{
    // Only reachable with a widened Frequency range.
    marovel::FrequencyParameter wide { "Frequency", 1.0, 1400.0, 10.0 };
    // Shares the fixture's Resonance and Valley Size; only the Frequency parameter differs, with
    // 10 Hz as its value.
    ValleyFilterKernel wideKernel { wide, filter.resonance, filter.valleySize };
    filter.valleySize.setValue (50.0);
    wideKernel.recalculateCoefficients (44100.0);

    EXPECT_EQ (wideKernel.lowCutoff, 20.0f);
    // Resonance is at its default of 1, so the gain at the corner is 1 / 1.
    const auto gain = gainOf (wideKernel.lowPassCoefficients, 20.0, 44100.0);
    EXPECT_NEAR (gain.value, 1.0, gain.tolerance);

    // The same low-pass section as Frequency at 20 Hz gives.
    wide.setValue (20.0);
    // wideKernel is not recalculated after the change to 20 Hz, so it still holds the set derived
    // from 10 Hz.
    ValleyFilterKernel atTwenty { wide, filter.resonance, filter.valleySize };
    atTwenty.recalculateCoefficients (44100.0);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (wideKernel.lowPassCoefficients[i], atTwenty.lowPassCoefficients[i]) << i;
}

//==============================================================================
TEST_F (ValleyFilterKernelTest, ZeroWidthPassesTheBlockAndFreezesTheTaps)
{
    // Something in the taps first, so that "unchanged" means something.
    prepare (44100.0, 700.0, 0.3, 60.0);
    auto warmUp = noise (2, 100, 1);
    kernel.process (pointers (warmUp).data(), 2, 100);
    // The same snapshot serves for all the settings below: five settings with three channel counts
    // each, and none of the 15 calls may write to a tap.
    const auto frozen = taps (kernel);

    struct Setting
    {
        double frequency, resonance, position;
    };

    // Each of these gives a width that is zero, negative or not a number, and all three must count
    // as no valley.
    const Setting settings[] = {
        { 400.0, 1.0, 0.0 },
        { 1400.0, resonanceMinimum, 0.0 },
        { 0.0, -1.0, 0.0 }, // hostile F and R do not matter either
        { 1000.0, 1.0, 151.0 }, // the curve is negative here
        { 1000.0, 1.0, notANumber },
    };

    for (const auto& s : settings)
    {
        SCOPED_TRACE (testing::Message() << "F " << s.frequency << ", R " << s.resonance << ", position " << s.position);
        prepare (44100.0, s.frequency, s.resonance, s.position);

        for (const int numChannels : { 1, 2, 3 })
        {
            auto block = noise (numChannels, 257, 2);
            const auto original = block;
            kernel.process (pointers (block).data(), numChannels, 257);

            // Bits are compared, so even a filter with a gain of exactly 1 that rounded somewhere
            // would show.
            for (int c = 0; c < numChannels; ++c)
                EXPECT_TRUE (sameBits (block[(size_t) c], original[(size_t) c])) << "channel " << c;

            // The input must not enter the taps either, or the old signal would be lost when the
            // valley opens again.
            EXPECT_EQ (taps (kernel), frozen);
        }
    }
}

TEST_F (ValleyFilterKernelTest, EmptyBlocksChangeNothing)
{
    // The setting filters audibly, so a call that did any work would show in the block or in the
    // taps.
    prepare (44100.0, 700.0, 1.0, 50.0);
    auto warmUp = noise (2, 10, 3);
    kernel.process (pointers (warmUp).data(), 2, 10);
    const auto before = taps (kernel);

    auto block = noise (2, 16, 4);
    const auto original = block;
    const auto channels = pointers (block);

    // Each call makes one argument empty or unusable: no channels, no frames, a negative frame
    // count, and no channel table.
    kernel.process (channels.data(), 0, 16);
    kernel.process (channels.data(), 2, 0);
    kernel.process (channels.data(), 2, -5);
    kernel.process (nullptr, 2, 16);

    EXPECT_EQ (block, original);
    EXPECT_EQ (taps (kernel), before);
}

TEST_F (ValleyFilterKernelTest, ResetClearsTapsOnly)
{
    prepare (48000.0, 900.0, 0.7, 70.0);
    auto block = noise (2, 64, 5);
    kernel.process (pointers (block).data(), 2, 64);
    // Clearing taps that were already zero would prove nothing. The 20 are 6 + 6 inputs and 4 + 4
    // outputs over both sections.
    ASSERT_NE (taps (kernel), std::vector<float> (20, 0.0f));

    // Copied before the reset, since the kernel's arrays could change under a pointer.
    const auto highPass = std::vector<float> (kernel.highPassCoefficients, kernel.highPassCoefficients + 4);
    const auto lowPass = std::vector<float> (kernel.lowPassCoefficients, kernel.lowPassCoefficients + 4);
    const auto corners = std::vector<float> { kernel.highCutoffLimit, kernel.highCutoff, kernel.lowCutoff };

    kernel.reset();

    EXPECT_EQ (taps (kernel), std::vector<float> (20, 0.0f));
    EXPECT_EQ (std::vector<float> (kernel.highPassCoefficients, kernel.highPassCoefficients + 4), highPass);
    EXPECT_EQ (std::vector<float> (kernel.lowPassCoefficients, kernel.lowPassCoefficients + 4), lowPass);
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ ((std::vector<float> { kernel.highCutoffLimit, kernel.highCutoff, kernel.lowCutoff }), corners);

    // After a reset the filter starts from silence again.
    auto first = noise (2, 64, 6);
    auto second = first;
    kernel.process (pointers (first).data(), 2, 64);
    kernel.reset();
    kernel.process (pointers (second).data(), 2, 64);
    // Equal output shows that nothing from the first run reaches the second, be it a tap or any
    // other state.
    EXPECT_EQ (first, second);
}

//==============================================================================
// The vector path must give exactly the bits of the plain per-channel loop,
// across block sizes (remainders, tap carry-over) and setting changes. Every
// change here moves the corners by less than half an octave, so it takes
// effect at once, as in the plain loop.
TEST_F (ValleyFilterKernelTest, MatchesThePlainLoopBitForBit)
{
    struct Setting
    {
        double sampleRate, frequency, resonance, position;
    };

    const Setting settings[] = {
        { 44100.0, 400.0, 1.0, 50.0 },
        { 48000.0, 460.0, resonanceMinimum, 53.0 },
        { 44100.0, 560.0, resonanceMaximum, 51.0 },
        { 48000.0, 520.0, 0.3, 49.0 },
        { 44100.0, 450.0, 0.12, 48.0 },
    };

    // One round of sizes is 5025 frames. The 20011 frames take three rounds and part of a fourth,
    // 36 blocks in all, with the last one cut from 4096 to 4007.
    const int blockSizes[] = { 1, 3, 4, 5, 7, 64, 333, 512, 4096 };

    // One channel takes the scalar path, two the vector path, and a third channel must be left
    // alone.
    for (const int numChannels : { 1, 2, 3 })
    {
        SCOPED_TRACE (testing::Message() << numChannels << " channels");
        // A new kernel and reference for each channel count, so both begin with silent taps.
        Filter subject;
        ReferenceFilter reference;
        auto input = noise (numChannels, 20011, 7);
        auto expected = input;
        auto actual = input;
        int start = 0;
        int block = 0;

        while (start < 20011)
        {
            // A new setting every few blocks; the taps carry on.
            const auto& s = settings[(size_t) (block / 3) % std::size (settings)];
            // The sample rate changes along with the parameters, so the corners also move relative
            // to it.
            subject.set (s.frequency, s.resonance, s.position);
            subject.kernel.recalculateCoefficients (s.sampleRate);

            const int n = std::min (blockSizes[(size_t) block % std::size (blockSizes)], 20011 - start);
            std::vector<float*> expectedChannels, actualChannels;

            for (int c = 0; c < numChannels; ++c)
            {
                expectedChannels.push_back (expected[(size_t) c].data() + start);
                actualChannels.push_back (actual[(size_t) c].data() + start);
            }

            // The reference takes the sets the kernel has just published, so only the filtering is
            // compared here and not how the coefficients are derived.
            reference.process (subject.kernel.highPassCoefficients, subject.kernel.lowPassCoefficients,
                               expectedChannels.data(), numChannels, n);
            subject.kernel.process (actualChannels.data(), numChannels, n);

            start += n;
            ++block;
        }

        for (int c = 0; c < numChannels; ++c)
            EXPECT_TRUE (sameBits (actual[(size_t) c], expected[(size_t) c])) << "channel " << c;

        if (numChannels == 1)
        {
            // Channel 1's taps stay silent.
            const auto k = taps (subject.kernel);
            const auto r = taps (reference);

            // The taps are stored by tap and then by channel, so once flattened the even places
            // belong to channel 0 and the odd ones to channel 1.
            for (size_t i = 0; i < k.size(); i += 2)
                EXPECT_EQ (k[i], r[i]);

            for (size_t i = 1; i < k.size(); i += 2)
                EXPECT_EQ (k[i], 0.0f);
        }
        else
        {
            // With three channels there are still taps for two only, so the full comparison holds.
            EXPECT_EQ (taps (subject.kernel), taps (reference));
        }

        if (numChannels == 3)
        {
            EXPECT_TRUE (sameBits (actual[2], input[2])) << "third channel left as it came";
        }

        // Guards against both sides passing the audio through, which would make the comparisons
        // above empty.
        EXPECT_FALSE (sameBits (actual[0], input[0])) << "the filter did something";
    }
}

// Large jumps glide, block by block and within blocks; the stereo vector path
// must still give each channel the bits of the one-channel scalar path.
TEST_F (ValleyFilterKernelTest, StereoPathMatchesTheScalarPathWhileGliding)
{
    struct Setting
    {
        double sampleRate, frequency, resonance, position;
    };

    // The first change moves the high-pass corner from about 2900 to 21400 Hz, some 6.7 octaves on
    // the tangent scale. That is 14 steps, the last one 416 frames after the first.
    const Setting settings[] = {
        { 44100.0, 400.0, 1.0, 50.0 },
        { 44100.0, 1400.0, resonanceMinimum, 100.0 },
        { 48000.0, 748.0, resonanceMaximum, 5.0 },
        { 32000.0, 1000.0, 0.3, 90.0 },
        { 96000.0, 555.0, 0.12, 38.0 },
    };

    // 31 and 33 lie on either side of the 32 frames between steps, so steps fall at varying places
    // within a block and across its edges.
    const int blockSizes[] = { 1, 3, 31, 33, 64, 333, 512, 4096 };
    constexpr int numSamples = 20011;

    // Three separate kernels, because each keeps its own glide and taps; left and right see one
    // channel each.
    Filter stereo, left, right;
    auto input = noise (2, numSamples, 12);
    auto stereoOutput = input;
    auto leftOutput = input[0];
    auto rightOutput = input[1];

    for (int start = 0, block = 0; start < numSamples; ++block)
    {
        // A setting lasts two blocks. The second one gets 31 + 33 = 64 frames, far fewer than its
        // glide needs, so the next jump starts from a point on the way.
        const auto& s = settings[(size_t) (block / 2) % std::size (settings)];

        // All three must be recalculated at the same frame with the same values, or their glides
        // would fall out of step.
        for (auto* f : { &stereo, &left, &right })
        {
            f->set (s.frequency, s.resonance, s.position);
            f->kernel.recalculateCoefficients (s.sampleRate);
        }

        const int n = std::min (blockSizes[(size_t) block % std::size (blockSizes)], numSamples - start);
        float* both[] = { stereoOutput[0].data() + start, stereoOutput[1].data() + start };
        float* one[] = { leftOutput.data() + start };
        float* other[] = { rightOutput.data() + start };
        stereo.kernel.process (both, 2, n);
        left.kernel.process (one, 1, n);
        right.kernel.process (other, 1, n);
        start += n;
    }

    EXPECT_TRUE (sameBits (stereoOutput[0], leftOutput));
    EXPECT_TRUE (sameBits (stereoOutput[1], rightOutput));
}

//==============================================================================
// Parameter values are never clamped and hosts and chunks may carry anything:
// whatever the values, finite input must give finite, bounded output, and the
// stored values stay as they were set.
TEST_F (ValleyFilterKernelTest, HostileValuesGiveFiniteBoundedOutput)
{
    // The four lists give 10 * 8 * 9 * 16 = 11520 combinations, each tried on a new kernel and on
    // one that is already running.
    const double frequencies[] = { notANumber, -infinity, -400.0, 0.0, 1e-300, 399.0, 1401.0, 22050.0, 1e308, infinity };
    const double resonances[] = { notANumber, -infinity, -1.0, 0.0, 1e-30, 1.5, 1e308, infinity };
    const double positions[] = { notANumber, -infinity, -1e6, 0.001, 100.0, 150.0, 1e6, 1e308, infinity };
    const double sampleRates[] = { notANumber, -44100.0, 0.0, 1.0, 59.0, 61.0, 1000.0, 8000.0, 32000.0, 44100.0, 384000.0, 768000.0, 1e7, 1e12, 1e300, infinity };

    constexpr int numSamples = 4096;
    const auto input = noise (2, numSamples, 8);

    // From silent taps the gain stays below about 25 at the sharpest Resonance.
    // A jump from another setting's taps into a high-pass corner next to half
    // the sample rate rings up to several hundred times the old output, with
    // in-range values too: that is the filter, not a runaway.
    const auto check = [&] (Filter& subject, const char* start, float bound) {
        // A copy, since the kernel writes its output over the input and the same noise is needed
        // for every combination.
        auto block = input;
        subject.kernel.process (pointers (block).data(), 2, numSamples);

        // Written as "not below the bound" because a comparison with NaN is false: this way NaN
        // fails the check, as infinity does.
        for (const auto& channel : block)
            for (const auto y : channel)
                if (! (std::abs (y) < bound))
                    return ::testing::AssertionFailure() << start << ": output " << y;

        return ::testing::AssertionSuccess();
    };

    for (const auto fs : sampleRates)
        for (const auto f : frequencies)
            for (const auto r : resonances)
                for (const auto p : positions)
                {
                    const auto where = testing::Message() << "fs " << fs << ", F " << f << ", R " << r << ", position " << p;

                    // Straight after construction, and after a good setting has run.
                    Filter fresh;
                    fresh.set (f, r, p);
                    fresh.kernel.recalculateCoefficients (fs);
                    // If the sample rate is unusable, this kernel has never had coefficients and
                    // must still cope with a block.
                    ASSERT_TRUE (check (fresh, "fresh", 100.0f)) << where;

                    Filter running;
                    running.set (1000.0, 0.5, 60.0);
                    running.kernel.recalculateCoefficients (44100.0);
                    // Makes sure the taps hold real signal and gives the kernel a valid set to
                    // fall back on or glide from.
                    ASSERT_TRUE (check (running, "good setting", 100.0f));
                    running.set (f, r, p);
                    running.kernel.recalculateCoefficients (fs);
                    // The bound is a hundred times wider than for silent taps, to leave room for
                    // the ringing after such a jump.
                    ASSERT_TRUE (check (running, "running", 10000.0f)) << where;

                    // NaN does not equal itself, so two NaNs have to be accepted separately. For
                    // Valley Size the raw position is compared, not the width derived from it.
                    const auto stored = [] (double actual, double expected) { return actual == expected || (std::isnan (actual) && std::isnan (expected)); };
                    ASSERT_TRUE (stored (running.frequency.value(), f)) << where;
                    ASSERT_TRUE (stored (running.resonance.value(), r)) << where;
                    ASSERT_TRUE (stored (running.valleySize.position(), p)) << where;
                }
}

TEST_F (ValleyFilterKernelTest, UnusableSampleRateKeepsTheLastGoodCoefficients)
{
    auto block = noise (2, 64, 9);
    const auto original = block;

    // Never prepared: a positive width passes audio unchanged.
    prepare (0.0, 1000.0, 1.0, 50.0);
    kernel.process (pointers (block).data(), 2, 64);
    EXPECT_EQ (block, original);

    prepare (44100.0, 1000.0, 1.0, 50.0);
    // Kept as a copy, to be compared after each rejected rate.
    const auto highPass = std::vector<float> (kernel.highPassCoefficients, kernel.highPassCoefficients + 4);

    // A rate of 1 Hz is positive but still of no use: half of it less 10 Hz would put the limit at
    // -9.5.
    for (const double fs : { 0.0, -1.0, 1.0, notANumber, infinity })
    {
        kernel.recalculateCoefficients (fs);
        EXPECT_EQ (std::vector<float> (kernel.highPassCoefficients, kernel.highPassCoefficients + 4), highPass) << fs;
        // The limit of the good rate stays as well: 44100 / 2 - 10.
        EXPECT_EQ (kernel.highCutoffLimit, 22040.0f) << fs;
    }

    // And the audio thread still filters with it.
    Filter reference;
    // This kernel has seen only the good rate. Matching it shows that the rejected rates started
    // no glide and that the unfiltered first block left nothing in the taps.
    reference.set (1000.0, 1.0, 50.0);
    reference.kernel.recalculateCoefficients (44100.0);
    auto expected = original;
    reference.kernel.process (pointers (expected).data(), 2, 64);
    kernel.process (pointers (block).data(), 2, 64);
    EXPECT_EQ (block, expected);
}

TEST_F (ValleyFilterKernelTest, OutOfRangeValuesFilterAsTheNearestInRange)
{
    struct Case
    {
        double frequency, resonance, position;
        // The in-range setting that must give the same corners and coefficients.
        double sameFrequency, sameResonance, samePosition;
    };

    // NaN falls back to the parameter's default, while infinities and other values go to the
    // nearer end. For Valley Size it is the width that is held in range, not the position: -1e6
    // lies below 0 yet gives the widest valley, and 1000 gives none.
    const Case cases[] = {
        { 5000.0, 1.0, 50.0, 1400.0, 1.0, 50.0 },
        { -infinity, 1.0, 50.0, 400.0, 1.0, 50.0 },
        { notANumber, 1.0, 50.0, 400.0, 1.0, 50.0 }, // the default
        { 700.0, 99.0, 50.0, 700.0, resonanceMaximum, 50.0 },
        { 700.0, 0.0, 50.0, 700.0, resonanceMinimum, 50.0 },
        { 700.0, notANumber, 50.0, 700.0, 1.0, 50.0 }, // the default
        { 700.0, 1.0, 120.0, 700.0, 1.0, 100.0 }, // wider than at 100
        { 700.0, 1.0, -1e6, 700.0, 1.0, 100.0 }, // the curve gives about 4e24 Hz
        { 700.0, 1.0, 1000.0, 700.0, 1.0, 0.0 }, // negative width
    };

    // At 384000 Hz the corner limit is 191990, far above 1400 + 20000, so it cannot hide a width
    // that was not held to its own maximum.
    for (const double fs : { 44100.0, 384000.0 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, F " << c.frequency << ", R " << c.resonance << ", position " << c.position);
            prepare (fs, c.sameFrequency, c.sameResonance, c.samePosition);
            // Copied out before the other kernel is set up. No audio is filtered, so these are the
            // published values and no glide plays a part.
            const auto expected = std::vector<float> { kernel.highCutoff, kernel.lowCutoff,
                                                       kernel.highPassCoefficients[0], kernel.highPassCoefficients[1],
                                                       kernel.highPassCoefficients[2], kernel.highPassCoefficients[3],
                                                       kernel.lowPassCoefficients[0], kernel.lowPassCoefficients[1],
                                                       kernel.lowPassCoefficients[2], kernel.lowPassCoefficients[3] };

            Filter hostile;
            hostile.set (c.frequency, c.resonance, c.position);
            hostile.kernel.recalculateCoefficients (fs);
            const auto& k = hostile.kernel;
            // Compared exactly: the held value must be the very same number as the in-range one,
            // not merely close to it.
            EXPECT_EQ ((std::vector<float> { k.highCutoff, k.lowCutoff,
                                             k.highPassCoefficients[0], k.highPassCoefficients[1],
                                             k.highPassCoefficients[2], k.highPassCoefficients[3],
                                             k.lowPassCoefficients[0], k.lowPassCoefficients[1],
                                             k.lowPassCoefficients[2], k.lowPassCoefficients[3] }),
                       expected);
        }
    }
}

//==============================================================================
// One bad sample must not poison its channel for good: after the block it came
// in, the channel starts from silence; the other channel carries on untouched.
TEST_F (ValleyFilterKernelTest, NonFiniteOrHugeInputIsForgottenAfterItsBlock)
{
    // The largest floats are finite themselves, but the recurrence can take them past what a float
    // holds.
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::max(),
                                -std::numeric_limits<float>::max() };
    // The first, a middle and the last sample of the block. At 255 the bad value has no later
    // sample in the block to follow it and sits in the newest tap at the end.
    const int placesInBlock[] = { 0, 100, 255 };

    for (const auto bad : badValues)
    {
        for (const auto place : placesInBlock)
        {
            SCOPED_TRACE (testing::Message() << bad << " at sample " << place);
            // subject gets the bad sample, clean gets the same blocks without it, and fresh sees
            // the second block only.
            Filter subject, clean, fresh;

            for (auto* f : { &subject, &clean, &fresh })
            {
                f->set (400.0, resonanceMinimum, 100.0);
                f->kernel.recalculateCoefficients (44100.0);
            }

            auto first = noise (2, 256, 40);
            auto cleanFirst = first;
            // Must come after the copy for clean, which would otherwise carry the bad value as
            // well.
            first[0][(size_t) place] = bad;
            subject.kernel.process (pointers (first).data(), 2, 256);
            clean.kernel.process (pointers (cleanFirst).data(), 2, 256);

            auto second = noise (2, 256, 41);
            auto cleanSecond = second;
            auto freshSecond = second;
            subject.kernel.process (pointers (second).data(), 2, 256);
            clean.kernel.process (pointers (cleanSecond).data(), 2, 256);
            fresh.kernel.process (pointers (freshSecond).data(), 2, 256);

            EXPECT_TRUE (std::all_of (second[0].begin(), second[0].end(), [] (float y) { return std::isfinite (y); }));
            // Bit equality with a kernel that never saw the first block means that the whole
            // history is dropped, the good samples before the bad one included.
            EXPECT_TRUE (sameBits (second[0], freshSecond[0])) << "the bad channel starts from silence";
            // Channel 1 is checked in the bad block too, since both channels go through the vector
            // path together.
            EXPECT_TRUE (sameBits (first[1], cleanFirst[1]) && sameBits (second[1], cleanSecond[1])) << "the other channel";
        }
    }
}

// After loud input and then silence, output and taps reach exact zero instead
// of decaying through subnormals for good; the caller's floating-point flags
// are left as they were.
TEST_F (ValleyFilterKernelTest, SilenceAfterLoudInputReachesExactZero)
{
    // Low Resonance rings longest.
    prepare (44100.0, 400.0, resonanceMinimum, 50.0);
    auto loud = noise (2, 44100, 42);
    // One second of noise at the sharpest Resonance, so the taps are well filled when the silence
    // starts.
    kernel.process (pointers (loud).data(), 2, 44100);

#if defined(__SSE__) || defined(_M_X64)
    // Read just before the silent blocks, so that a mode the kernel switches on for its own work
    // and leaves on would show in the later comparison.
    const auto flags = _mm_getcsr();
#endif

    int subnormals = 0;
    // Stays -1 if the output is silent from the first frame.
    int lastNonZero = -1;
    // 88200 / 512 rounds down to 172 blocks, or 88064 frames, a little under two seconds.
    constexpr int blockSize = 512, numBlocks = 2 * 44100 / blockSize;

    for (int block = 0; block < numBlocks; ++block)
    {
        // New zeros for every block, because the kernel overwrites them with the ringing of its
        // taps.
        std::vector<std::vector<float>> silence (2, std::vector<float> (blockSize, 0.0f));
        kernel.process (pointers (silence).data(), 2, blockSize);

        for (const auto& channel : silence)
            for (int i = 0; i < blockSize; ++i)
            {
                // Subnormals are counted over the whole decay, so even a short passage through
                // them fails the test.
                subnormals += std::fpclassify (channel[(size_t) i]) == FP_SUBNORMAL ? 1 : 0;

                if (channel[(size_t) i] != 0.0f)
                    lastNonZero = block * blockSize + i;
            }
    }

#if defined(__SSE__) || defined(_M_X64)
    // The whole register is compared, the status bits along with the rounding and flush modes.
    EXPECT_EQ (_mm_getcsr(), flags);
#endif

    EXPECT_EQ (subnormals, 0);
    // 44100 frames are one second at this rate, about half of the silence fed in.
    EXPECT_LT (lastNonZero, 44100) << "still sounding after a second of silence";
    // Silent output alone would not be enough: a tiny value left in a tap would keep the
    // recurrence busy in every later block.
    EXPECT_EQ (taps (kernel), std::vector<float> (20, 0.0f));
}
