// SPDX-License-Identifier: GPL-3.0-or-later

// The response plot drawn from made-up curves: where a curve lands on the image.

#include "ResponsePlot.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace render;

namespace
{
const juce::Colour firstCurve (0xff1f77b4);

/** A flat 0 dB curve as measureResponse gives it: 20 Hz up to just below
        half the sample rate, or to 20 kHz. */
ResponseCurve flatCurve (double sampleRate)
{
    ResponseCurve curve;
    curve.label = "flat";
    curve.sampleRate = sampleRate;
    const auto top = std::min (20000.0, 0.499 * sampleRate);

    for (int i = 0; i < 256; ++i)
    {
        curve.frequencies.push_back (20.0 * std::pow (top / 20.0, i / 255.0));
        curve.magnitudes.push_back (0.0);
    }

    return curve;
}

/** Whether any pixel of a column, over the plot's height, is the curve's colour. */
bool curveCrosses (const juce::Image& image, int x)
{
    for (int y = 92; y < image.getHeight() - 72; ++y)
    {
        const auto pixel = image.getPixelAt (x, y);

        if (std::abs (pixel.getRed() - firstCurve.getRed()) < 24 && std::abs (pixel.getGreen() - firstCurve.getGreen()) < 24
            && std::abs (pixel.getBlue() - firstCurve.getBlue()) < 24)
            return true;
    }

    return false;
}
}

TEST (ResponsePlot, CurveSpansTheFrequencyAxisAtAnyRate)
{
    for (const double rate : { 8000.0, 22050.0, 44100.0, 96000.0 })
    {
        const auto image = drawResponsePlot ({ flatCurve (rate) }, "title", "subtitle");
        ASSERT_EQ (image.getWidth(), 1280) << rate;

        // Just inside the plot's left and right edges (84 .. 1244).
        EXPECT_TRUE (curveCrosses (image, 90)) << rate;
        EXPECT_TRUE (curveCrosses (image, 1236)) << rate;
    }
}
