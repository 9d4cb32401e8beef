#include "ResponsePlot.h"

#include "PluginSession.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace render
{

namespace
{
    constexpr double lowestFrequency = 20.0;
    constexpr double highestFrequency = 20000.0;

    const juce::Colour curveColours[] = {
        juce::Colour (0xff1f77b4), juce::Colour (0xffd62728), juce::Colour (0xff2ca02c), juce::Colour (0xffff7f0e),
        juce::Colour (0xff9467bd), juce::Colour (0xff8c564b), juce::Colour (0xffe377c2), juce::Colour (0xff7f7f7f)
    };

    juce::Colour colourFor (size_t curve)
    {
        return curveColours[curve % (sizeof (curveColours) / sizeof (curveColours[0]))];
    }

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
    if (frequencies.empty())
        return 0.0;

    const auto above = std::lower_bound (frequencies.begin(), frequencies.end(), frequency);

    if (above == frequencies.begin())
        return magnitudes.front();

    if (above == frequencies.end())
        return magnitudes.back();

    const auto i = (size_t) (above - frequencies.begin());
    const auto t = std::log (frequency / frequencies[i - 1]) / std::log (frequencies[i] / frequencies[i - 1]);
    return magnitudes[i - 1] + t * (magnitudes[i] - magnitudes[i - 1]);
}

ResponseCurve measureResponse (PluginSession& session, int numPoints)
{
    auto& plugin = session.plugin();
    const auto sampleRate = session.sampleRate();
    const auto block = session.blockSize();

    // About a second of response: far longer than the slowest decay the
    // resonance allows at the lowest corner, and fine bins at 20 Hz.
    int order = 10;

    while ((1 << order) < sampleRate && order < 20)
        ++order;

    const int length = 1 << order;
    std::vector<float> response ((size_t) length * 2, 0.0f);

    juce::AudioBuffer<float> inputs (std::max (1, plugin.numInputs()), block);
    juce::AudioBuffer<float> outputs (plugin.numOutputs(), block);

    plugin.resume();

    // A second of silence first: modules that glide to new settings, or keep
    // a tail from the last render across suspend and resume, settle in it.
    for (int done = 0; done < length; done += block)
    {
        inputs.clear();
        session.process (inputs.getArrayOfWritePointers(), outputs.getArrayOfWritePointers(),
                         std::min (block, length - done));
    }

    for (int start = 0; start < length; start += block)
    {
        const auto count = std::min (block, length - start);
        inputs.clear();
        outputs.clear();

        if (start == 0)
            for (int c = 0; c < inputs.getNumChannels(); ++c)
                inputs.setSample (c, 0, 1.0f);

        session.process (inputs.getArrayOfWritePointers(), outputs.getArrayOfWritePointers(), count);
        std::copy_n (outputs.getReadPointer (0), count, response.begin() + start);
    }

    plugin.suspend();

    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (response.data());

    ResponseCurve curve;
    curve.responseLength = length;
    const auto top = std::min (highestFrequency, 0.499 * sampleRate);
    const auto binWidth = sampleRate / length;

    for (int i = 0; i < numPoints; ++i)
    {
        const auto f = lowestFrequency * std::pow (top / lowestFrequency, (double) i / (numPoints - 1));
        const auto position = f / binWidth;
        const auto bin = std::min ((int) position, length / 2 - 1);
        const auto t = position - bin;
        const auto magnitude = (1.0 - t) * response[(size_t) bin] + t * response[(size_t) bin + 1];

        curve.frequencies.push_back (f);
        curve.magnitudes.push_back (20.0 * std::log10 (std::max (magnitude, 1.0e-10)));
    }

    return curve;
}

//==============================================================================
juce::Image drawResponsePlot (const std::vector<ResponseCurve>& curves, const std::string& title,
                              const std::string& subtitle)
{
    constexpr int width = 1280, height = 760;
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);

    const juce::Rectangle<float> area (84.0f, 92.0f, (float) width - 84.0f - 36.0f, (float) height - 92.0f - 72.0f);

    // dB range: whole 6 dB steps around everything measured.
    double highest = 0.0, lowest = 0.0;

    for (const auto& curve : curves)
        for (auto m : curve.magnitudes)
        {
            highest = std::max (highest, m);
            lowest = std::min (lowest, m);
        }

    auto topDb = std::max (6.0, std::ceil ((highest + 1.0) / 6.0) * 6.0);
    const auto bottomDb = std::max (topDb - 96.0, std::min (-24.0, std::floor ((lowest - 1.0) / 6.0) * 6.0));

    // Headroom above the highest peak for one row of corner labels per curve.
    size_t labelRows = 0;

    for (size_t c = 0; c < curves.size(); ++c)
        if (! curves[c].markers.empty())
            labelRows = c + 1;

    const auto labelSpace = labelRows > 0 ? 14.0 + 26.0 * (double) labelRows : 0.0;

    while ((topDb - highest) / (topDb - bottomDb) * area.getHeight() < labelSpace && topDb < highest + 48.0)
        topDb += 6.0;

    const auto dbStep = topDb - bottomDb > 60.0 ? 12.0 : 6.0;

    const auto xFor = [&] (double hz)
    {
        return area.getX() + (float) (std::log (hz / lowestFrequency) / std::log (highestFrequency / lowestFrequency))
                             * area.getWidth();
    };

    const auto yFor = [&] (double db)
    {
        return area.getY() + (float) ((topDb - db) / (topDb - bottomDb)) * area.getHeight();
    };

    g.fillAll (juce::Colours::white);

    // Title.
    g.setColour (juce::Colour (0xff202020));
    g.setFont (font (24.0f, true));
    g.drawText (title, 20, 14, width - 40, 30, juce::Justification::centredLeft);
    g.setFont (font (15.0f));
    g.setColour (juce::Colour (0xff505050));
    g.drawText (subtitle, 20, 46, width - 40, 22, juce::Justification::centredLeft);

    // Grid.
    g.setColour (juce::Colour (0xfff4f4f4));
    g.fillRect (area);

    for (double decade = 10.0; decade <= highestFrequency; decade *= 10.0)
        for (int k = 1; k <= 9; ++k)
        {
            const auto hz = decade * k;

            if (hz < lowestFrequency || hz > highestFrequency)
                continue;

            const bool major = k == 1 || k == 2 || k == 5;
            g.setColour (major ? juce::Colour (0xffc8c8c8) : juce::Colour (0xffe2e2e2));
            g.drawVerticalLine ((int) std::round (xFor (hz)), area.getY(), area.getBottom());

            if (major)
            {
                g.setColour (juce::Colour (0xff404040));
                g.setFont (font (14.0f));
                const auto text = hz >= 1000.0 ? juce::String (hz / 1000.0) + "k" : juce::String ((int) hz);
                g.drawText (text, juce::Rectangle<float> (xFor (hz) - 30.0f, area.getBottom() + 6.0f, 60.0f, 18.0f),
                            juce::Justification::centredTop);
            }
        }

    for (double db = bottomDb; db <= topDb + 0.001; db += dbStep)
    {
        g.setColour (db == 0.0 ? juce::Colour (0xff909090) : juce::Colour (0xffc8c8c8));
        g.drawHorizontalLine ((int) std::round (yFor (db)), area.getX(), area.getRight());
        g.setColour (juce::Colour (0xff404040));
        g.setFont (font (14.0f));
        g.drawText (juce::String ((int) db), juce::Rectangle<float> (area.getX() - 50.0f, yFor (db) - 9.0f, 42.0f, 18.0f),
                    juce::Justification::centredRight);
    }

    g.setColour (juce::Colour (0xff808080));
    g.drawRect (area, 1.0f);

    g.setColour (juce::Colour (0xff202020));
    g.setFont (font (15.0f));
    g.drawText ("Frequency (Hz)", juce::Rectangle<float> (area.getX(), area.getBottom() + 30.0f, area.getWidth(), 22.0f),
                juce::Justification::centred);

    {
        juce::Graphics::ScopedSaveState state (g);
        const auto centreY = area.getCentreY();
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 22.0f, centreY));
        g.drawText ("Magnitude (dB)", juce::Rectangle<float> (22.0f - 150.0f, centreY - 11.0f, 300.0f, 22.0f),
                    juce::Justification::centred);
    }

    // Curves and their markers, clipped to the plot.
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (area.toNearestInt());

        for (size_t c = curves.size(); c-- > 0;)
        {
            const auto& curve = curves[c];
            juce::Path path;

            for (size_t i = 0; i < curve.frequencies.size(); ++i)
            {
                const juce::Point<float> p (xFor (curve.frequencies[i]),
                                            yFor (std::max (curve.magnitudes[i], bottomDb - 10.0)));

                if (i == 0)
                    path.startNewSubPath (p);
                else
                    path.lineTo (p);
            }

            g.setColour (colourFor (c));
            g.strokePath (path, juce::PathStrokeType (c == 0 ? 2.5f : 2.0f, juce::PathStrokeType::curved));
        }

        // Lines and dots of every curve first, then the labels above them all.
        for (int pass = 0; pass < 2; ++pass)
            for (size_t c = 0; c < curves.size(); ++c)
            {
                const auto& markers = curves[c].markers;

                for (size_t m = 0; m < markers.size(); ++m)
                {
                    const auto hz = markers[m].frequency;
                    const auto x = xFor (std::clamp (hz, lowestFrequency, highestFrequency));
                    const auto colour = colourFor (c);

                    if (pass == 0)
                    {
                        const float dashes[] = { 6.0f, 4.0f };
                        g.setColour (colour.withAlpha (0.75f));
                        g.drawDashedLine (juce::Line<float> (x, area.getY(), x, area.getBottom()), dashes, 2, 1.2f);

                        const auto y = yFor (std::max (curves[c].magnitudeAt (hz), bottomDb));
                        g.setColour (colour);
                        g.fillEllipse (x - 5.0f, y - 5.0f, 10.0f, 10.0f);
                        g.setColour (juce::Colours::white);
                        g.drawEllipse (x - 5.0f, y - 5.0f, 10.0f, 10.0f, 1.5f);
                        continue;
                    }

                    // A corner an earlier curve has labelled already keeps only its dot.
                    const auto labelledBefore = [&]
                    {
                        for (size_t earlier = 0; earlier < c; ++earlier)
                            for (const auto& other : curves[earlier].markers)
                                if (other.label == markers[m].label && std::abs (other.frequency / hz - 1.0) < 0.002)
                                    return true;

                        return false;
                    };

                    if (labelledBefore())
                        continue;

                    // The lower corner's label reads leftwards, the upper's rightwards,
                    // one row per curve, so that neighbouring corners never collide.
                    const auto text = juce::String (markers[m].label) + " " + frequencyText (hz);
                    g.setFont (font (14.0f, true));
                    const auto textWidth = (float) g.getCurrentFont().getStringWidth (text) + 12.0f;
                    const bool leftwards = (m % 2 == 0 && x - textWidth - 4.0f > area.getX())
                                        || x + textWidth + 4.0f > area.getRight();
                    const auto row = area.getY() + 8.0f + (float) c * 26.0f;
                    const juce::Rectangle<float> box (leftwards ? x - textWidth - 4.0f : x + 4.0f, row, textWidth, 22.0f);

                    g.setColour (juce::Colours::white);
                    g.fillRoundedRectangle (box, 4.0f);
                    g.setColour (colour);
                    g.drawRoundedRectangle (box, 4.0f, 1.0f);
                    g.drawText (text, box, juce::Justification::centred);
                }
            }
    }

    // Legend, bottom left, where a valley's response leaves room.
    if (! curves.empty())
    {
        g.setFont (font (14.0f));
        float legendWidth = 0.0f;

        for (const auto& curve : curves)
            legendWidth = std::max (legendWidth, (float) g.getCurrentFont().getStringWidth (curve.label));

        legendWidth += 52.0f;
        const auto legendHeight = 12.0f + 22.0f * (float) curves.size();
        const juce::Rectangle<float> legend (area.getX() + 12.0f, area.getBottom() - 12.0f - legendHeight,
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

    return image;
}

std::string responseCsv (const std::vector<ResponseCurve>& curves)
{
    juce::String csv;

    for (size_t c = 0; c < curves.size(); ++c)
        for (const auto& marker : curves[c].markers)
            csv << "# marker," << (int) c << "," << juce::String (marker.frequency, 3) << "," << marker.label << "\n";

    csv << "frequency_hz";

    for (const auto& curve : curves)
        csv << ",\"" << juce::String (curve.label).replace ("\"", "'") << "\"";

    csv << "\n";

    if (! curves.empty())
        for (size_t i = 0; i < curves.front().frequencies.size(); ++i)
        {
            csv << juce::String (curves.front().frequencies[i], 3);

            for (const auto& curve : curves)
                csv << "," << juce::String (curve.magnitudes[i], 4);

            csv << "\n";
        }

    return csv.toStdString();
}

} // namespace render
