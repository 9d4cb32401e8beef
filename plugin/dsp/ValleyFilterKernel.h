// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <atomic>

namespace marovel
{
class Parameter;
}

class ValleyParameter;

/**
    The valley filter: per channel a second-order high-pass at Frequency plus
    the valley width and a second-order low-pass at Frequency, run side by side
    on the same input and summed. With a valley width of 0 the audio passes
    unchanged.

    recalculateCoefficients() runs on whichever thread applies a parameter
    change; process() runs on the audio thread and picks up the newest complete
    coefficient set at the start of each block. See ValleyFilterKernel.cpp for
    the hand-over between the two, and for how far a corner may move at once.
*/
class ValleyFilterKernel
{
public:
    /** The kernel reads the three parameters' value(); it does not own them. */
    ValleyFilterKernel (const marovel::Parameter& frequency,
                        const marovel::Parameter& resonance,
                        const ValleyParameter& valleySize);

    ValleyFilterKernel (const ValleyFilterKernel&) = delete;
    ValleyFilterKernel& operator= (const ValleyFilterKernel&) = delete;

    /** Recomputes the corners and both coefficient sets from the current
        parameter values for the given sample rate and publishes them to
        process(). The formulas see Frequency and Resonance within their
        parameters' ranges (NaN as the default) and the width within what the
        positions' range gives; the parameters themselves are left as set.
        A sample rate the filter cannot run at (not a positive number, 60 Hz
        and below, or beyond the float range) keeps the last valid set, as
        does a set that rounding left not strictly stable; until there is one,
        process() passes audio unchanged. The taps are not touched.
        Calls must not overlap each other: the plug-in makes them only
        while it holds its parameters' first stage.
    */
    void recalculateCoefficients (double sampleRate) noexcept;

    /** Clears all filter taps; coefficients and corners stay. */
    void reset() noexcept;

    /** Filters the first numSamples samples of channels 0 and 1 in place.
        Channels beyond the second are left untouched (the taps hold two
        channels). Does nothing while the valley width is not above 0.

        A corner that moves by more than half an octave glides there in steps
        of at most half an octave every 32 frames; smaller moves, and Resonance,
        take effect at once. Denormals are flushed to zero while filtering.
        A channel whose taps are no longer finite at the end of the block, or
        all below about 3e-19, starts the next one from silence.
    */
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    /** How far below half the sample rate both corners stay, in Hz. */
    static constexpr float nyquistMargin = 10.0f;

    // Writer's side: the corners and coefficients of the last computed set.
    float highCutoffLimit = 0.0f;
    float highCutoff = 0.0f;
    float lowCutoff = 0.0f;

    // Audio thread's side: x[n], x[n-1], x[n-2] and y[n], y[n-1]; channel last.
    float highPassInput[3][2] {};
    float lowPassInput[3][2] {};
    float highPassOutput[2][2] {};
    float lowPassOutput[2][2] {};

    // b0, b1, a1, a2 (b2 equals b0, a0 is 1).
    float lowPassCoefficients[4] {};
    float highPassCoefficients[4] {};

private:
    struct CoefficientSet
    {
        float lowPass[4] {};
        float highPass[4] {};

        // What the sections were computed from: tan of the high-pass corner's
        // angle, its reciprocal for the low-pass corner, and Resonance.
        float highTangent = 0.0f;
        float lowCotangent = 0.0f;
        float damping = 0.0f;

        bool valid = false;
    };

    static void computeSections (CoefficientSet&) noexcept;
    void moveToward (const CoefficientSet& target) noexcept;
    void filter (float* const* channels, int numChannels, int offset, int numSamples) noexcept;
    void clearTapsIfSpent (int channel) noexcept;
    void processScalar (float* samples, int channel, int numSamples, const CoefficientSet&) noexcept;
    void processStereo (float* left, float* right, int numSamples, const CoefficientSet&) noexcept;

    const marovel::Parameter& frequency;
    const marovel::Parameter& resonance;
    const ValleyParameter& valleySize;
    const double maximumWidth;

    static constexpr int freshBit = 4;
    static constexpr int slotMask = 3;

    // Triple buffer (see the .cpp): each side owns one slot; the spare slot's
    // index carries freshBit while it holds a set the reader has not taken.
    CoefficientSet slots[3];
    int writeSlot = 0;
    int readSlot = 1;
    std::atomic<int> spareSlot { 2 };

    // Audio thread's side: the set the taps were last filtered with, and the
    // frames left before a corner may move again.
    CoefficientSet active;
    int framesUntilMove = 0;
};
