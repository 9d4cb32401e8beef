// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace render
{

/** The signal rendered when no input file is given, so that the tool works
    with nothing but itself: 5 s of pink noise (a different, fixed seed per
    channel) and then a 5 s logarithmic sine sweep from 20 Hz to 20 kHz (or
    to 0.45 of the sample rate, if lower) on both channels, each part peaking
    at -6 dBFS with 10 ms fades. The same on every run and machine. */
juce::AudioBuffer<float> makeTestSignal (double sampleRate);

} // namespace render
