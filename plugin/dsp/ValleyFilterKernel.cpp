// SPDX-License-Identifier: GPL-3.0-or-later

/*
    Coefficient hand-over between threads.

    recalculateCoefficients() normally runs on the audio thread just before a
    block is filtered, but a state restore, a save or a change while suspended
    runs it on a host thread while the audio thread may be filtering. So the two never share one coefficient set:
    there are three slots and a single-writer / single-reader triple buffer.
    The writer fills its own slot and swaps it with the spare slot, marking the
    spare as fresh; at the start of a block the reader swaps its slot with the
    spare when the spare is fresh. Each side only ever touches the slot it
    holds, so a set is never read while it is written. No lock, no allocation,
    no waiting; the reader always gets the newest complete set.

    This assumes ONE writer at a time and ONE reader at a time; the kernel
    takes no claim of its own. The plug-in guarantees it by construction
    (BrisvantolumenAudioProcessor.cpp): it recalculates only while holding its
    parameter set's first stage, which one thread holds at a time. Changes are
    applied inside that stage, and prepareToPlay() takes it around its own
    recalculation, so a save's flush or a change applied on a host thread
    cannot overlap a prepare. The sample rate comes from the plug-in's own
    atomic, written under the same claim. Only the audio thread calls
    process(), and reset() runs while no block is processed.

    Bit-exactness: every operation is single precision, in a fixed order, and
    the library is built without floating-point contraction. The stereo SSE
    path runs the four recurrences (high-pass and low-pass, two channels) in
    the four lanes of one vector, each lane doing the same IEEE operations in
    the same order as the scalar loop, so both give identical bits.

    Moving corners. Each section is a direct-form-I biquad: its output taps
    are the section's own past output, which a new coefficient set takes over
    as they stand. For a small move that is harmless, but a large jump (a
    high-pass corner from 400 Hz to 20 kHz at low Resonance) leaves taps that
    the new poles read as a huge transient, and jumps block after block pump it
    up by orders of magnitude. So a move of more than half an octave (of the
    pre-warped frequency, the tangent the section is built on) glides: one step
    of half an octave every 32 frames, each with coefficients computed from the
    intermediate tangent by the writer's own formulas, until the next step
    reaches the new setting. A move within half an octave takes effect at once
    (after the current glide step's 32 frames, while gliding). Resonance never
    blows up on its own and follows at once. A setting held still, and every
    move within the step, runs the recurrence exactly as before.

    Denormals: after loud input and then silence the recurrences decay into
    subnormals, which are slow on x86 and never reach zero; filtering runs with
    flush-to-zero and denormals-are-zero set, and the caller's flags restored.
    Results that are normal numbers do not change.

    A NaN or infinity in the input, or a sample big enough to overflow, would
    stay in the taps for good; and with denormals flushed, a decaying resonance
    ends in a cycle far below hearing instead of zero. One check per block per
    channel: if the sum of the squares of its taps is not finite, or is below
    1e-36 (every tap below about 3e-19), the channel's taps are cleared.
*/

#include "plugin/dsp/ValleyFilterKernel.h"

#include "plugin/dsp/ValleyParameter.h"
#include "plugin/dsp/StereoQuads.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

namespace
{
constexpr double pi = 3.141592653589793;

// Lowest low-pass corner, and so the lowest usable limit.
constexpr float minimumCutoff = 20.0f;

// What the formulas see of a parameter: its value within its own range, NaN
// taken as the default. The stored value is left as it is.
float boundedValue (const marovel::Parameter& parameter)
{
    auto v = parameter.value();

    if (std::isnan (v))
        v = parameter.defaultValue();

    return static_cast<float> (std::min (std::max (v, parameter.minimum()), parameter.maximum()));
}

// A corner moves by at most this factor of its tangent per step (the square
// root of 2: half an octave)...
constexpr float cornerStep = 1.41421356f;

// ...and at most once in this many frames.
constexpr int framesPerMove = 32;

bool isWithinStep (float from, float to) noexcept
{
    return to <= from * cornerStep && from <= to * cornerStep;
}

float stepToward (float from, float to) noexcept
{
    if (isWithinStep (from, to))
        return to;

    return to > from ? from * cornerStep : from / cornerStep;
}

/** Flush-to-zero and denormals-are-zero for its lifetime; the flags it found are restored. */
class ScopedFlushDenormals
{
public:
#if defined(__SSE__) || defined(_M_X64)
    ScopedFlushDenormals() noexcept
        : saved (_mm_getcsr())
    {
        constexpr unsigned int flushToZero = 0x8000, denormalsAreZero = 0x0040;
        _mm_setcsr (saved | flushToZero | denormalsAreZero);
    }

    ~ScopedFlushDenormals() noexcept
    {
        _mm_setcsr (saved);
    }

private:
    const unsigned int saved;
#else
    ScopedFlushDenormals() noexcept = default;
#endif

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;
};

// b0, b1 finite and both poles strictly inside the unit circle.
bool isStable (const float* c) noexcept
{
    return std::isfinite (c[0]) && std::isfinite (c[1])
           && std::abs (c[3]) < 1.0f && std::abs (c[2]) < 1.0f + c[3];
}
} // namespace

ValleyFilterKernel::ValleyFilterKernel (const marovel::Parameter& frequencyToUse,
                                        const marovel::Parameter& resonanceToUse,
                                        const ValleyParameter& valleySizeToUse)
    : frequency (frequencyToUse),
      resonance (resonanceToUse),
      valleySize (valleySizeToUse),
      maximumWidth (valleySizeToUse.widthAt (valleySizeToUse.maximum()))
{
}

void ValleyFilterKernel::recalculateCoefficients (double sampleRate) noexcept
{
    // Before the first prepare the rate is 0; keep what we have (or the bypass).
    // Up to the float range, so that every narrowing below stays defined.
    if (! (sampleRate > 0.0 && sampleRate <= static_cast<double> (std::numeric_limits<float>::max())))
        return;

    const auto limit = static_cast<float> (sampleRate * 0.5) - nyquistMargin;

    // Too low a rate leaves no room for the corners.
    if (! (limit > minimumCutoff))
        return;

    const auto f = boundedValue (frequency);
    const auto r = boundedValue (resonance);

    // The width, too, within what the range of positions gives: a far-out
    // position would put the high-pass corner on the limit, which at high
    // rates rounds into a filter that barely decays. A width that is NaN or
    // not above 0 bypasses the filter anyway.
    auto width = valleySize.value();

    if (! (width > 0.0))
        width = 0.0;

    auto high = static_cast<float> (std::min (width, maximumWidth) + static_cast<double> (f));

    if (high > limit)
        high = limit;

    CoefficientSet set;
    set.highTangent = static_cast<float> (std::tan (static_cast<double> (high) * pi / sampleRate));
    set.damping = r;

    auto low = f;

    if (f < minimumCutoff)
        low = minimumCutoff;

    // Only at rates below about 2.8 kHz can the low-pass corner pass the limit.
    if (low > limit)
        low = limit;

    set.lowCotangent = static_cast<float> (1.0 / std::tan (static_cast<double> (low) * pi / sampleRate));
    computeSections (set);

    // Extreme rates can still round a pole onto the unit circle: keep the last good set.
    if (! (isStable (set.highPass) && isStable (set.lowPass)))
        return;

    set.valid = true;

    highCutoffLimit = limit;
    highCutoff = high;
    lowCutoff = low;
    std::copy (std::begin (set.lowPass), std::end (set.lowPass), lowPassCoefficients);
    std::copy (std::begin (set.highPass), std::end (set.highPass), highPassCoefficients);

    slots[writeSlot] = set;

    // acq_rel: release publishes the slot just written; acquire orders the
    // reader's last reads of the slot we get back before we overwrite it.
    writeSlot = spareSlot.exchange (writeSlot | freshBit, std::memory_order_acq_rel) & slotMask;
}

void ValleyFilterKernel::computeSections (CoefficientSet& set) noexcept
{
    const auto k = set.highTangent;
    const auto r = set.damping;
    const auto n = 1.0f / ((k * r + 1.0f) + k * k);
    set.highPass[0] = n;
    set.highPass[1] = n * -2.0f;
    set.highPass[2] = (k * k - 1.0f) * (n * 2.0f);
    set.highPass[3] = ((1.0f - k * r) + k * k) * n;

    const auto c = set.lowCotangent;
    const auto m = 1.0f / ((c * r + 1.0f) + c * c);
    set.lowPass[0] = m;
    set.lowPass[1] = m * 2.0f;
    set.lowPass[2] = (1.0f - c * c) * (m * 2.0f);
    set.lowPass[3] = ((1.0f - c * r) + c * c) * m;
}

void ValleyFilterKernel::reset() noexcept
{
    for (auto* taps : { &highPassInput[0][0], &lowPassInput[0][0] })
        std::fill (taps, taps + 3 * 2, 0.0f);

    for (auto* taps : { &highPassOutput[0][0], &lowPassOutput[0][0] })
        std::fill (taps, taps + 2 * 2, 0.0f);

    // Silent taps belong to no setting: the next block starts on the newest one.
    active.valid = false;
    framesUntilMove = 0;
}

void ValleyFilterKernel::moveToward (const CoefficientSet& target) noexcept
{
    if (! active.valid || (isWithinStep (active.highTangent, target.highTangent) && isWithinStep (active.lowCotangent, target.lowCotangent)))
    {
        active = target;
        return;
    }

    active.highTangent = stepToward (active.highTangent, target.highTangent);
    active.lowCotangent = stepToward (active.lowCotangent, target.lowCotangent);
    active.damping = target.damping;
    computeSections (active);

    // Between two stable settings rounding should not leave a pole outside; if it does, jump.
    if (! (isStable (active.highPass) && isStable (active.lowPass)))
        active = target;
}

void ValleyFilterKernel::clearTapsIfSpent (int channel) noexcept
{
    // The squares also overflow for taps beyond about 1e19, which would
    // overflow within the next few samples anyway. At the other end, with
    // denormals flushed a resonant section never decays to zero: it settles
    // into a cycle some 720 dB down. Taps all below about 3e-19 (370 dB down)
    // are silence.
    constexpr float silentEnergy = 1.0e-36f;
    auto energy = 0.0f;

    for (int i = 0; i < 3; ++i)
        energy += highPassInput[i][channel] * highPassInput[i][channel] + lowPassInput[i][channel] * lowPassInput[i][channel];

    for (int i = 0; i < 2; ++i)
        energy += highPassOutput[i][channel] * highPassOutput[i][channel] + lowPassOutput[i][channel] * lowPassOutput[i][channel];

    if (energy >= silentEnergy && std::isfinite (energy))
        return;

    for (int i = 0; i < 3; ++i)
        highPassInput[i][channel] = lowPassInput[i][channel] = 0.0f;

    for (int i = 0; i < 2; ++i)
        highPassOutput[i][channel] = lowPassOutput[i][channel] = 0.0f;
}

void ValleyFilterKernel::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    // relaxed: only a hint; the exchange does the synchronising.
    if ((spareSlot.load (std::memory_order_relaxed) & freshBit) != 0)
    {
        // acq_rel: acquire sees the writer's complete set; release hands our
        // old slot back only after our reads of it.
        readSlot = spareSlot.exchange (readSlot, std::memory_order_acq_rel) & slotMask;
    }

    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    if (! (valleySize.value() > 0.0)) // zero, negative or NaN: bypass
        return;

    const auto& target = slots[readSlot];

    if (! target.valid)
        return;

    const ScopedFlushDenormals flushDenormals;

    const auto isOnTarget = [this, &target]() noexcept {
        return active.valid
               && active.highTangent == target.highTangent
               && active.lowCotangent == target.lowCotangent
               && active.damping == target.damping;
    };

    for (int done = 0; done < numSamples;)
    {
        if (framesUntilMove == 0 && ! isOnTarget())
        {
            moveToward (target);

            if (! isOnTarget())
                framesUntilMove = framesPerMove;
        }

        auto n = numSamples - done;

        // Still gliding: the next step comes after framesUntilMove frames.
        if (! isOnTarget())
            n = std::min (n, framesUntilMove);

        filter (channels, numChannels, done, n);
        framesUntilMove = std::max (0, framesUntilMove - n);
        done += n;
    }

    for (int c = 0; c < std::min (numChannels, 2); ++c)
        clearTapsIfSpent (c);
}

void ValleyFilterKernel::filter (float* const* channels, int numChannels, int offset, int numSamples) noexcept
{
    // Taps exist for two channels only; a third input and beyond stay as they are.
    if (numChannels >= 2)
        processStereo (channels[0] + offset, channels[1] + offset, numSamples, active);
    else
        processScalar (channels[0] + offset, 0, numSamples, active);
}

void ValleyFilterKernel::processScalar (float* samples, int channel, int numSamples, const CoefficientSet& set) noexcept
{
    const auto hb0 = set.highPass[0], hb1 = set.highPass[1], ha1 = set.highPass[2], ha2 = set.highPass[3];
    const auto lb0 = set.lowPass[0], lb1 = set.lowPass[1], la1 = set.lowPass[2], la2 = set.lowPass[3];

    auto hx0 = highPassInput[0][channel], hx1 = highPassInput[1][channel], hx2 = highPassInput[2][channel];
    auto lx0 = lowPassInput[0][channel], lx1 = lowPassInput[1][channel], lx2 = lowPassInput[2][channel];
    auto hy0 = highPassOutput[0][channel], hy1 = highPassOutput[1][channel];
    auto ly0 = lowPassOutput[0][channel], ly1 = lowPassOutput[1][channel];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];

        hx2 = hx1;
        hx1 = hx0;
        hx0 = x;
        const auto yH = ((hb0 * hx0 + hb1 * hx1) + hb0 * hx2) - ha1 * hy0 - ha2 * hy1;
        hy1 = hy0;
        hy0 = yH;

        lx2 = lx1;
        lx1 = lx0;
        lx0 = x;
        const auto yL = ((lb0 * lx0 + lb1 * lx1) + lb0 * lx2) - la1 * ly0 - la2 * ly1;
        ly1 = ly0;
        ly0 = yL;

        samples[i] = yL + yH;
    }

    highPassInput[0][channel] = hx0;
    highPassInput[1][channel] = hx1;
    highPassInput[2][channel] = hx2;
    lowPassInput[0][channel] = lx0;
    lowPassInput[1][channel] = lx1;
    lowPassInput[2][channel] = lx2;
    highPassOutput[0][channel] = hy0;
    highPassOutput[1][channel] = hy1;
    lowPassOutput[0][channel] = ly0;
    lowPassOutput[1][channel] = ly1;
}

#if defined(__SSE2__)

void ValleyFilterKernel::processStereo (float* left, float* right, int numSamples, const CoefficientSet& set) noexcept
{
    // Lanes: high-pass left, high-pass right, low-pass left, low-pass right.
    const auto lanes = [] (const float (&taps)[2], const float (&otherTaps)[2]) noexcept {
        return _mm_setr_ps (taps[0], taps[1], otherTaps[0], otherTaps[1]);
    };

    const auto b0 = _mm_setr_ps (set.highPass[0], set.highPass[0], set.lowPass[0], set.lowPass[0]);
    const auto b1 = _mm_setr_ps (set.highPass[1], set.highPass[1], set.lowPass[1], set.lowPass[1]);
    const auto a1 = _mm_setr_ps (set.highPass[2], set.highPass[2], set.lowPass[2], set.lowPass[2]);
    const auto a2 = _mm_setr_ps (set.highPass[3], set.highPass[3], set.lowPass[3], set.lowPass[3]);

    auto x0 = lanes (highPassInput[0], lowPassInput[0]);
    auto x1 = lanes (highPassInput[1], lowPassInput[1]);
    auto x2 = lanes (highPassInput[2], lowPassInput[2]);
    auto y0 = lanes (highPassOutput[0], lowPassOutput[0]);
    auto y1 = lanes (highPassOutput[1], lowPassOutput[1]);

    // x holds (left, right, left, right); lanes 0 and 1 of the result hold yL + yH.
    const auto step = [&] (__m128 x) noexcept {
        x2 = x1;
        x1 = x0;
        x0 = x;
        const auto forward = _mm_add_ps (_mm_add_ps (_mm_mul_ps (b0, x0), _mm_mul_ps (b1, x1)), _mm_mul_ps (b0, x2));
        const auto y = _mm_sub_ps (_mm_sub_ps (forward, _mm_mul_ps (a1, y0)), _mm_mul_ps (a2, y1));
        y1 = y0;
        y0 = y;
        return _mm_add_ps (_mm_movehl_ps (y, y), y);
    };

    int i = stepStereoQuads (left, right, numSamples, step);

    for (; i < numSamples; ++i)
    {
        const auto s = step (_mm_setr_ps (left[i], right[i], left[i], right[i]));
        left[i] = _mm_cvtss_f32 (s);
        right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (s, s, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    const auto storeLanes = [] (__m128 v, float (&taps)[2], float (&otherTaps)[2]) noexcept {
        alignas (16) float f[4];
        _mm_store_ps (f, v);
        taps[0] = f[0];
        taps[1] = f[1];
        otherTaps[0] = f[2];
        otherTaps[1] = f[3];
    };

    storeLanes (x0, highPassInput[0], lowPassInput[0]);
    storeLanes (x1, highPassInput[1], lowPassInput[1]);
    storeLanes (x2, highPassInput[2], lowPassInput[2]);
    storeLanes (y0, highPassOutput[0], lowPassOutput[0]);
    storeLanes (y1, highPassOutput[1], lowPassOutput[1]);
}

#else

void ValleyFilterKernel::processStereo (float* left, float* right, int numSamples, const CoefficientSet& set) noexcept
{
    processScalar (left, 0, numSamples, set);
    processScalar (right, 1, numSamples, set);
}

#endif
