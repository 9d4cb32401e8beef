// SPDX-License-Identifier: GPL-3.0-or-later

#include "ResponsePlot.h"

#include "PluginSession.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace render
{

namespace
{
    // Measures a plugin's frequency response and shows it as an image or as CSV. measureResponse()
    // sends a single-sample impulse through the session and turns the first output's answer into a
    // curve of decibels at logarithmically spaced frequencies; it leaves label and markers unset.
    // drawResponsePlot() derives one PlotFrame from all the curves, which fixes every later
    // coordinate, and then paints in layers, from background and grid through curves and markers
    // to the legend, so later steps cover earlier ones. A curve's index ties its parts together:
    // it picks the colour, the label row and the legend row.
    constexpr double lowestFrequency = 20.0;
    constexpr double highestFrequency = 20000.0;

    const juce::Colour curveColours[] = {
        juce::Colour (0xff1f77b4), juce::Colour (0xffd62728), juce::Colour (0xff2ca02c), juce::Colour (0xffff7f0e),
        juce::Colour (0xff9467bd), juce::Colour (0xff8c564b), juce::Colour (0xffe377c2), juce::Colour (0xff7f7f7f)
    };

    juce::Colour colourFor (size_t curve)
    {
        // The colours repeat in turn: there are eight, so curve 8 looks like curve 0.
        return curveColours[curve % (sizeof (curveColours) / sizeof (curveColours[0]))];
    }

    // Decimals shrink as values grow: 55 gives 55.0 Hz, 440 gives 440 Hz, 1234 gives 1.23 kHz and
    // 12345 gives 12.3 kHz.
    juce::String frequencyText (double hz)
    {
        if (hz >= 1000.0)
            return juce::String (hz / 1000.0, hz >= 10000.0 ? 1 : 2) + " kHz";

        if (hz < 100.0)
            return juce::String (hz, 1) + " Hz";

        return juce::String (juce::roundToInt (hz)) + " Hz";
    }

    juce::Font font (float height, bool bold = false)
    {
        return juce::Font (juce::Font::getDefaultSansSerifFontName(), height,
                           bold ? juce::Font::bold : juce::Font::plain);
    }
}

//==============================================================================
double ResponseCurve::magnitudeAt (double frequency) const
{
    // An empty curve answers 0 dB, the level of an unchanged signal.
    if (frequencies.empty())
        return 0.0;

    // Finds the first point at or above the frequency by binary search, so the points must be in
    // ascending order, as measureResponse() stores them.
    const auto above = std::lower_bound (frequencies.begin(), frequencies.end(), frequency);

    // Outside the measured range the end values hold. Returning here also keeps the index i - 1
    // below from going under zero.
    if (above == frequencies.begin())
        return magnitudes.front();

    if (above == frequencies.end())
        return magnitudes.back();

    const auto i = (size_t) (above - frequencies.begin());
    // Interpolates along the logarithm of frequency, as the plot's axis runs, so a marker's dot
    // lies on the line drawn between two points. Between 100 and 400 Hz, 200 Hz is halfway: log 2
    // / log 4 = 0.5.
    const auto t = std::log (frequency / frequencies[i - 1]) / std::log (frequencies[i] / frequencies[i - 1]);
    return magnitudes[i - 1] + t * (magnitudes[i] - magnitudes[i - 1]);
}

// The spectrum of an impulse response is the frequency response, so one run covers all
// frequencies; this holds as far as the plugin acts linearly. The parameters are used as they
// stand. numPoints must be at least 2, because the spacing divides by numPoints - 1.
ResponseCurve measureResponse (PluginSession& session, int numPoints)
{
    auto& plugin = session.plugin();
    const auto sampleRate = session.sampleRate();
    const auto block = session.blockSize();

    // About a second of response: far longer than the slowest decay the
    // resonance allows at the lowest corner, and fine bins at 20 Hz.
    int order = 10;

    // Stops at the first power of two not below the sample rate, with order held between 10 and
    // 20: 48000 Hz gives order 16, which is 65536 samples or about 1.37 s.
    while ((1 << order) < sampleRate && order < 20)
        ++order;

    const int length = 1 << order;
    // Twice the length, because the JUCE transform works in place and needs room for two floats
    // per sample.
    std::vector<float> response ((size_t) length * 2, 0.0f);

    juce::AudioBuffer<float> inputs (std::max (1, plugin.numInputs()), block);
    juce::AudioBuffer<float> outputs (plugin.numOutputs(), block);

    plugin.resume();

    // A second of silence first: modules that glide to new settings, or keep
    // a tail from the last render across suspend and resume, settle in it.
    for (int done = 0; done < length; done += block)
    {
        // Cleared in each round, since the plugin is handed writable input pointers and may have
        // changed the buffer.
        inputs.clear();
        session.process (inputs.getArrayOfWritePointers(), outputs.getArrayOfWritePointers(),
                         std::min (block, length - done));
    }

    for (int start = 0; start < length; start += block)
    {
        const auto count = std::min (block, length - start);
        inputs.clear();
        outputs.clear();

        // The impulse is one sample of 1.0 on each input in the first block; the later blocks feed
        // silence and collect the decay.
        if (start == 0)
            for (int c = 0; c < inputs.getNumChannels(); ++c)
                inputs.setSample (c, 0, 1.0f);

        session.process (inputs.getArrayOfWritePointers(), outputs.getArrayOfWritePointers(), count);
        // The blocks are joined in the first half of response, and the second half stays free for
        // the transform. Output 0 alone is measured.
        std::copy_n (outputs.getReadPointer (0), count, response.begin() + start);
    }

    plugin.suspend();

    juce::dsp::FFT fft (order);
    // Replaces the samples with magnitudes: entry k is the level at k * sampleRate / length. The
    // forward transform is not scaled by the length, so a plugin that passes the impulse unchanged
    // reads 1.0, or 0 dB, in each bin.
    fft.performFrequencyOnlyForwardTransform (response.data());

    ResponseCurve curve;
    curve.responseLength = length;
    curve.sampleRate = sampleRate;
    // Stays just under half the sample rate, where the spectrum ends: 44100 Hz allows the full
    // 20000, while 32000 Hz stops at 15968.
    const auto top = std::min (highestFrequency, 0.499 * sampleRate);
    const auto binWidth = sampleRate / length;

    for (int i = 0; i < numPoints; ++i)
    {
        // Neighbouring points have equal ratios: three points up to 20000 Hz lie at 20, about
        // 632.5 and 20000.
        const auto f = lowestFrequency * std::pow (top / lowestFrequency, (double) i / (numPoints - 1));
        const auto position = f / binWidth;
        // The cap keeps bin + 1 within length / 2, the last bin of the spectrum. At 48000 Hz and
        // 65536 samples the bins are about 0.73 Hz apart, so 20 Hz falls at position 27.3 and
        // mixes bins 27 and 28 about 0.7 to 0.3.
        const auto bin = std::min ((int) position, length / 2 - 1);
        const auto t = position - bin;
        const auto magnitude = (1.0 - t) * response[(size_t) bin] + t * response[(size_t) bin + 1];

        curve.frequencies.push_back (f);
        // The floor keeps zero out of the logarithm; a silent output reads -200 dB.
        curve.magnitudes.push_back (20.0 * std::log10 (std::max (magnitude, 1.0e-10)));
    }

    return curve;
}

//==============================================================================
namespace
{
    /** Where frequencies and levels land on the image. */
    struct PlotFrame
    {
        juce::Rectangle<float> area;
        double topHz = highestFrequency;
        double topDb = 6.0, bottomDb = -24.0, dbStep = 6.0;

        float xFor (double hz) const
        {
            // Equal ratios get equal widths: on an axis ending at 20000 Hz, 632.5 Hz lands in the
            // middle. Frequencies must be above zero.
            return area.getX() + (float) (std::log (hz / lowestFrequency) / std::log (topHz / lowestFrequency)) * area.getWidth();
        }

        float yFor (double db) const
        {
            // Pixels count downwards while levels rise, hence topDb - db. A level outside the
            // range lands outside the area.
            return area.getY() + (float) ((topDb - db) / (topDb - bottomDb)) * area.getHeight();
        }
    };

    constexpr float labelRowHeight = 26.0f;

    /** Whole 6 dB steps around everything measured, with headroom above the
        highest peak for one row of corner labels per curve; the frequency
        axis ends at 20 kHz or, below that, at the Nyquist frequency. */
    PlotFrame frameFor (const std::vector<ResponseCurve>& curves, juce::Rectangle<float> area)
    {
        PlotFrame frame;
        frame.area = area;
        // Starting at 0 counts the 0 dB level as measured, even when the curves lie wholly above
        // or below it.
        double highest = 0.0, lowest = 0.0;

        for (const auto& curve : curves)
        {
            // The lowest rate among the curves decides: one at 32000 Hz ends the axis at 16000 for
            // all. A curve without a rate has no say.
            if (curve.sampleRate > 0.0)
                frame.topHz = std::min (frame.topHz, 0.5 * curve.sampleRate);

            for (auto m : curve.magnitudes)
            {
                highest = std::max (highest, m);
                lowest = std::min (lowest, m);
            }
        }

        // Leaves at least 1 dB of air before rounding outwards: a peak of 5.5 gives ceil (6.5 / 6)
        // * 6 = 12, and a low of -30 gives floor (-31 / 6) * 6 = -36. The bottom goes no more than
        // 96 dB below this top, so a silent curve at -200 dB does not flatten the others.
        frame.topDb = std::max (6.0, std::ceil ((highest + 1.0) / 6.0) * 6.0);
        frame.bottomDb = std::max (frame.topDb - 96.0, std::min (-24.0, std::floor ((lowest - 1.0) / 6.0) * 6.0));

        size_t labelRows = 0;

        // Rows go by curve index, so a curve without markers still takes up its row when a later
        // curve has some.
        for (size_t c = 0; c < curves.size(); ++c)
            if (! curves[c].markers.empty())
                labelRows = c + 1;

        const auto labelSpace = labelRows > 0 ? 14.0 + labelRowHeight * (double) labelRows : 0.0;

        // Raising the top moves the highest peak down the image until the labels fit above it; one
        // row needs 14 + 26 = 40 pixels. The second condition ends the loop once there are 48 dB
        // of headroom, even if the space is still short.
        while ((frame.topDb - highest) / (frame.topDb - frame.bottomDb) * area.getHeight() < labelSpace
               && frame.topDb < highest + 48.0)
            frame.topDb += 6.0;

        frame.dbStep = frame.topDb - frame.bottomDb > 60.0 ? 12.0 : 6.0;
        return frame;
    }

    void drawTitles (juce::Graphics& g, int width, const std::string& title, const std::string& subtitle)
    {
        g.setColour (juce::Colour (0xff202020));
        g.setFont (font (24.0f, true));
        g.drawText (title, 20, 14, width - 40, 30, juce::Justification::centredLeft);
        g.setFont (font (15.0f));
        g.setColour (juce::Colour (0xff505050));
        g.drawText (subtitle, 20, 46, width - 40, 22, juce::Justification::centredLeft);
    }

    juce::String axisText (double hz)
    {
        return hz >= 1000.0 ? juce::String (std::round (hz / 10.0) / 100.0) + "k" : juce::String (juce::roundToInt (hz));
    }

    /** Lines at 1-9 of each decade, labelled at 1, 2 and 5, and the axis's
        end labelled when it is not one of them. */
    void drawFrequencyGrid (juce::Graphics& g, const PlotFrame& frame)
    {
        const auto& area = frame.area;
        g.setFont (font (14.0f));
        // Where labels were drawn, to judge later whether the axis's end has room for its own.
        std::vector<float> labelled;

        const auto label = [&] (double hz) {
            g.setColour (juce::Colour (0xff404040));
            g.drawText (axisText (hz), juce::Rectangle<float> (frame.xFor (hz) - 30.0f, area.getBottom() + 6.0f, 60.0f, 18.0f),
                        juce::Justification::centredTop);
            labelled.push_back (frame.xFor (hz));
        };

        for (double decade = 10.0; decade <= frame.topHz; decade *= 10.0)
            for (int k = 1; k <= 9; ++k)
            {
                const auto hz = decade * k;

                // The first decade starts at 10 Hz, below the axis, and the last can run past its
                // end: an axis to 16000 Hz keeps the 10000 line and drops 20000.
                if (hz < lowestFrequency || hz > frame.topHz)
                    continue;

                const bool major = k == 1 || k == 2 || k == 5;
                g.setColour (major ? juce::Colour (0xffc8c8c8) : juce::Colour (0xffe2e2e2));
                g.drawVerticalLine ((int) std::round (frame.xFor (hz)), area.getY(), area.getBottom());

                if (major)
                    label (hz);
            }

        const auto endX = frame.xFor (frame.topHz);

        // A label within 48 pixels would run into the end's own. When the axis ends at 20000 Hz,
        // that label is already there at distance 0, so nothing is added.
        if (std::none_of (labelled.begin(), labelled.end(), [endX] (float x) { return std::abs (x - endX) < 48.0f; }))
            label (frame.topHz);
    }

    void drawLevelGrid (juce::Graphics& g, const PlotFrame& frame)
    {
        const auto& area = frame.area;

        for (double db = frame.bottomDb; db <= frame.topDb + 0.001; db += frame.dbStep)
        {
            // Comparing exactly works because the range and its steps are whole multiples of 6,
            // which doubles hold without rounding.
            g.setColour (db == 0.0 ? juce::Colour (0xff909090) : juce::Colour (0xffc8c8c8));
            g.drawHorizontalLine ((int) std::round (frame.yFor (db)), area.getX(), area.getRight());
            g.setColour (juce::Colour (0xff404040));
            g.setFont (font (14.0f));
            g.drawText (juce::String ((int) db),
                        juce::Rectangle<float> (area.getX() - 50.0f, frame.yFor (db) - 9.0f, 42.0f, 18.0f),
                        juce::Justification::centredRight);
        }
    }

    void drawAxes (juce::Graphics& g, const PlotFrame& frame)
    {
        const auto& area = frame.area;
        g.setColour (juce::Colour (0xfff4f4f4));
        // Filled before the grids, which it would otherwise cover; the outline follows them to lie
        // over the line ends.
        g.fillRect (area);
        drawFrequencyGrid (g, frame);
        drawLevelGrid (g, frame);

        g.setColour (juce::Colour (0xff808080));
        g.drawRect (area, 1.0f);

        g.setColour (juce::Colour (0xff202020));
        g.setFont (font (15.0f));
        g.drawText ("Frequency (Hz)", juce::Rectangle<float> (area.getX(), area.getBottom() + 30.0f, area.getWidth(), 22.0f),
                    juce::Justification::centred);

        // Undoes the rotation below when the function returns; without it, the curves and legend
        // drawn afterwards would be turned as well.
        juce::Graphics::ScopedSaveState state (g);
        const auto centreY = area.getCentreY();
        // A quarter turn anticlockwise around x = 22 at the plot's mid-height, the centre of the
        // text box, so the text stays in place and reads upwards.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 22.0f, centreY));
        g.drawText ("Magnitude (dB)", juce::Rectangle<float> (22.0f - 150.0f, centreY - 11.0f, 300.0f, 22.0f),
                    juce::Justification::centred);
    }

    /** The first curve is drawn last, on top. */
    void drawCurves (juce::Graphics& g, const PlotFrame& frame, const std::vector<ResponseCurve>& curves)
    {
        // The test reads c before lowering it, so the body sees size - 1 down to 0 and the
        // unsigned index never wraps inside it.
        for (size_t c = curves.size(); c-- > 0;)
        {
            const auto& curve = curves[c];
            juce::Path path;

            for (size_t i = 0; i < curve.frequencies.size(); ++i)
            {
                // Very low levels are held 10 dB under the plot's bottom: still hidden by the
                // clipping, but without points far off the image.
                const juce::Point<float> p (frame.xFor (curve.frequencies[i]),
                                            frame.yFor (std::max (curve.magnitudes[i], frame.bottomDb - 10.0)));

                if (i == 0)
                    path.startNewSubPath (p);
                else
                    path.lineTo (p);
            }

            g.setColour (colourFor (c));
            g.strokePath (path, juce::PathStrokeType (c == 0 ? 2.5f : 2.0f, juce::PathStrokeType::curved));
        }
    }

    // A corner outside the axis is drawn at its nearer edge, so 10 Hz sits at 20 Hz. This also
    // keeps zero out of the logarithm in xFor().
    float markerX (const PlotFrame& frame, double hz)
    {
        return frame.xFor (std::clamp (hz, lowestFrequency, frame.topHz));
    }

    /** A dashed line down the plot and a dot on the curve. */
    void drawMarkerLines (juce::Graphics& g, const PlotFrame& frame, const ResponseCurve& curve, juce::Colour colour)
    {
        for (const auto& marker : curve.markers)
        {
            const auto x = markerX (frame, marker.frequency);
            const float dashes[] = { 6.0f, 4.0f };
            g.setColour (colour.withAlpha (0.75f));
            g.drawDashedLine (juce::Line<float> (x, frame.area.getY(), x, frame.area.getBottom()), dashes, 2, 1.2f);

            // The level is read at the marker's own frequency even where x was moved to an edge. A
            // curve below the plot puts its dot on the bottom line.
            const auto y = frame.yFor (std::max (curve.magnitudeAt (marker.frequency), frame.bottomDb));
            g.setColour (colour);
            g.fillEllipse (x - 5.0f, y - 5.0f, 10.0f, 10.0f);
            g.setColour (juce::Colours::white);
            g.drawEllipse (x - 5.0f, y - 5.0f, 10.0f, 10.0f, 1.5f);
        }
    }

    // Corners count as the same when their labels are equal and their frequencies differ by less
    // than 0.2 percent: 1000 and 1001 Hz match, 1000 and 1003 Hz do not. Just the curves before
    // this one are searched, so the earliest keeps the label.
    bool labelledBefore (const std::vector<ResponseCurve>& curves, size_t curve, const Marker& marker)
    {
        for (size_t earlier = 0; earlier < curve; ++earlier)
            for (const auto& other : curves[earlier].markers)
                if (other.label == marker.label && std::abs (other.frequency / marker.frequency - 1.0) < 0.002)
                    return true;

        return false;
    }

    /** One row of labels per curve; the lower corner's label reads leftwards,
        the upper's rightwards, so that neighbouring corners never collide. A
        corner an earlier curve has labelled already keeps only its dot. */
    void drawMarkerLabels (juce::Graphics& g, const PlotFrame& frame, const std::vector<ResponseCurve>& curves, size_t c)
    {
        const auto& area = frame.area;
        const auto& markers = curves[c].markers;
        const auto colour = colourFor (c);

        for (size_t m = 0; m < markers.size(); ++m)
        {
            if (labelledBefore (curves, c, markers[m]))
                continue;

            const auto x = markerX (frame, markers[m].frequency);
            const auto text = juce::String (markers[m].label) + " " + frequencyText (markers[m].frequency);
            g.setFont (font (14.0f, true));
            // Measured in the font just set, so that call must come first; the 12 pixels are
            // padding shared by both sides.
            const auto textWidth = (float) g.getCurrentFont().getStringWidth (text) + 12.0f;
            // Even markers go left if the box fits inside the plot, and a marker too near the
            // right edge goes left in any case. With the plot ending at 1244, a box 80 wide at x =
            // 1200 would reach 1284, so it is turned leftwards.
            const bool leftwards = (m % 2 == 0 && x - textWidth - 4.0f > area.getX())
                                   || x + textWidth + 4.0f > area.getRight();
            const auto row = area.getY() + 8.0f + (float) c * labelRowHeight;
            const juce::Rectangle<float> box (leftwards ? x - textWidth - 4.0f : x + 4.0f, row, textWidth, 22.0f);

            g.setColour (juce::Colours::white);
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (colour);
            g.drawRoundedRectangle (box, 4.0f, 1.0f);
            g.drawText (text, box, juce::Justification::centred);
        }
    }

    /** Curves and markers, clipped to the plot: lines and dots of every
        curve first, then the labels above them all. */
    void drawPlotContents (juce::Graphics& g, const PlotFrame& frame, const std::vector<ResponseCurve>& curves)
    {
        juce::Graphics::ScopedSaveState state (g);
        // Cuts off curve points and labels that reach beyond the plot; state lifts the clipping
        // again on return.
        g.reduceClipRegion (frame.area.toNearestInt());
        drawCurves (g, frame, curves);

        for (size_t c = 0; c < curves.size(); ++c)
            drawMarkerLines (g, frame, curves[c], colourFor (c));

        for (size_t c = 0; c < curves.size(); ++c)
            drawMarkerLabels (g, frame, curves, c);
    }

    /** Bottom left, where a valley's response leaves room. */
    void drawLegend (juce::Graphics& g, const PlotFrame& frame, const std::vector<ResponseCurve>& curves)
    {
        if (curves.empty())
            return;

        g.setFont (font (14.0f));
        float legendWidth = 0.0f;

        for (const auto& curve : curves)
            legendWidth = std::max (legendWidth, (float) g.getCurrentFont().getStringWidth (curve.label));

        // Makes room for the line sample: text starts 46 pixels in, so a widest label of 100 gives
        // a box of 152 with 102 for the text.
        legendWidth += 52.0f;
        // Each curve takes a row of 22 pixels, with 6 above and below them all: two curves need
        // 56.
        const auto legendHeight = 12.0f + 22.0f * (float) curves.size();
        const juce::Rectangle<float> legend (frame.area.getX() + 12.0f, frame.area.getBottom() - 12.0f - legendHeight,
                                             legendWidth, legendHeight);

        g.setColour (juce::Colours::white.withAlpha (0.92f));
        g.fillRoundedRectangle (legend, 5.0f);
        g.setColour (juce::Colour (0xffa0a0a0));
        g.drawRoundedRectangle (legend, 5.0f, 1.0f);

        for (size_t c = 0; c < curves.size(); ++c)
        {
            const auto y = legend.getY() + 6.0f + 22.0f * (float) c + 11.0f;
            g.setColour (colourFor (c));
            g.drawLine (legend.getX() + 10.0f, y, legend.getX() + 38.0f, y, c == 0 ? 3.0f : 2.5f);
            g.setColour (juce::Colour (0xff202020));
            g.drawText (curves[c].label, juce::Rectangle<float> (legend.getX() + 46.0f, y - 10.0f, legendWidth - 50.0f, 20.0f),
                        juce::Justification::centredLeft);
        }
    }
}

juce::Image drawResponsePlot (const std::vector<ResponseCurve>& curves, const std::string& title,
                              const std::string& subtitle)
{
    constexpr int width = 1280, height = 760;
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);

    // The margins hold the level figures on the left, the titles above and the frequency text
    // below, which leaves a plot of 1160 by 596 pixels.
    const auto frame = frameFor (curves, { 84.0f, 92.0f, (float) width - 84.0f - 36.0f, (float) height - 92.0f - 72.0f });

    g.fillAll (juce::Colours::white);
    drawTitles (g, width, title, subtitle);
    drawAxes (g, frame);
    drawPlotContents (g, frame, curves);
    drawLegend (g, frame, curves);
    return image;
}

std::string responseCsv (const std::vector<ResponseCurve>& curves)
{
    juce::String csv;

    // Markers come before the column header as lines starting with #, each naming its curve by an
    // index from 0 that follows the column order.
    for (size_t c = 0; c < curves.size(); ++c)
        for (const auto& marker : curves[c].markers)
            csv << "# marker," << (int) c << "," << juce::String (marker.frequency, 3) << "," << marker.label << "\n";

    csv << "frequency_hz";

    // Quoted so that a comma in a label does not split the column; a double quote inside becomes a
    // single one, as it would end the field early.
    for (const auto& curve : curves)
        csv << ",\"" << juce::String (curve.label).replace ("\"", "'") << "\"";

    csv << "\n";

    if (! curves.empty())
        for (size_t i = 0; i < curves.front().frequencies.size(); ++i)
        {
            // The first curve's frequencies stand for the whole row, so the curves must share the
            // same points, and each needs a magnitude at index i.
            csv << juce::String (curves.front().frequencies[i], 3);

            for (const auto& curve : curves)
                csv << "," << juce::String (curve.magnitudes[i], 4);

            csv << "\n";
        }

    return csv.toStdString();
}

} // namespace render
