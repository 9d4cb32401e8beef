// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

namespace render
{

class PluginSession;

/** A frequency marked on a curve, such as a filter corner. */
struct Marker
{
    std::string label; // "Frequency 700 Hz"
    double frequency = 0.0;
};

/** One measured magnitude response. */
struct ResponseCurve
{
    std::string label;
    std::vector<double> frequencies; // Hz, rising, log-spaced from 20 Hz
    std::vector<double> magnitudes; // dB
    std::vector<Marker> markers;
    int responseLength = 0; // samples of impulse response behind it
    double sampleRate = 0.0; // measured at; the plot ends at its Nyquist frequency

    /** The magnitude at a frequency, interpolated between measured points. */
    double magnitudeAt (double frequency) const;
};

/** Measures the module's magnitude response at its current settings: resumes
    it, lets it settle on a second of silence, sends a unit impulse into
    every input, records about a second of
    output 0, suspends it again, and takes the FFT (juce::dsp::FFT) of the
    recorded response. The frequencies run from 20 Hz to 20 kHz (or just below
    half the sample rate). */
ResponseCurve measureResponse (PluginSession& session, int numPoints = 1024);

/** Draws curves on a log-frequency / dB grid with their markers, labels and
    a legend; the frequency axis runs from 20 Hz to 20 kHz, or to the Nyquist
    frequency of the lowest sample rate the curves were measured at. */
juce::Image drawResponsePlot (const std::vector<ResponseCurve>& curves, const std::string& title,
                              const std::string& subtitle);

/** The curves as CSV: "# marker,CURVE,FREQUENCY,LABEL" lines, then a header
    and one row per frequency. */
std::string responseCsv (const std::vector<ResponseCurve>& curves);

} // namespace render
