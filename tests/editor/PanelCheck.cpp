// SPDX-License-Identifier: GPL-3.0-or-later

#include "PanelCheck.h"

#include "WindowGrab.h"
#include "tests/support/EditorSize.h"

#include <gtest/gtest.h>

#include <cmath>

namespace editor_test
{

namespace
{
    const juce::Rectangle<int> knobBoxes[] = { { 119, 11, 113, 113 }, { 17, 33, 66, 66 }, { 269, 33, 66, 66 } };

    // Above the display strip: the panel, its texts and the knobs, nothing
    // that depends on the fonts installed at run time.
    const juce::Rectangle<int> panelArea { 0, 0, testsupport::editorWidth, 145 };

    juce::Image load (const juce::File& resources, const char* name, int pixelScale)
    {
        return juce::ImageFileFormat::loadFrom (pixelScale == 2 ? resources.getChildFile ("high-resolution").getChildFile (juce::String (name) + "_2x.png")
                                                                : resources.getChildFile (juce::String (name) + ".png"));
    }

    juce::Image composite (const juce::File& resources, int pixelScale, std::array<int, 3> frames)
    {
        const auto background = load (resources, "background", pixelScale);
        const auto large = load (resources, "large_knob", pixelScale);
        const auto small = load (resources, "small_knob", pixelScale);

        if (! (background.isValid() && large.isValid() && small.isValid()))
            return {};

        auto image = background.convertedToFormat (juce::Image::ARGB);
        juce::Graphics g (image);

        for (size_t i = 0; i < frames.size(); ++i)
        {
            const auto& strip = i == 0 ? large : small;
            const auto size = strip.getWidth();
            const auto box = knobBoxes[i] * pixelScale;

            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (box);
            g.drawImageAt (strip.getClippedImage ({ 0, frames[i] * size, size, size }), box.getX(), box.getY());
        }

        return image;
    }

    juce::Image resized (const juce::Image& image, float factor)
    {
        return image.rescaled (juce::roundToInt ((float) image.getWidth() * factor),
                               juce::roundToInt ((float) image.getHeight() * factor),
                               juce::Graphics::highResamplingQuality);
    }

    /** Mean change between neighbouring pixels over the area: how sharp it is. */
    double sharpness (const juce::Image& image, juce::Rectangle<int> area)
    {
        const auto inner = area.withTrimmedRight (1).withTrimmedBottom (1);
        const auto here = image.getClippedImage (inner);
        const auto right = image.getClippedImage (inner.translated (1, 0));
        const auto below = image.getClippedImage (inner.translated (0, 1));
        return meanDifference (here, right, here.getBounds()) + meanDifference (here, below, here.getBounds());
    }

    /** The offset (-2 ... 2 pixels each way) at which the screen matches the expected image best over the area. */
    juce::Point<int> bestOffset (const juce::Image& screen, const juce::Image& expected, juce::Rectangle<int> area)
    {
        juce::Point<int> best;
        double bestDifference = 1.0e9;

        for (int dy = -2; dy <= 2; ++dy)
        {
            for (int dx = -2; dx <= 2; ++dx)
            {
                const auto shifted = screen.getClippedImage (area.translated (dx, dy));
                const auto difference = meanDifference (shifted, expected.getClippedImage (area), shifted.getBounds());

                if (difference < bestDifference)
                {
                    bestDifference = difference;
                    best = { dx, dy };
                }
            }
        }

        return best;
    }
}

PanelCheck::PanelCheck (const juce::File& resources, float scaleToCheck, std::array<int, 3> frames)
    : scale (scaleToCheck),
      panel ((panelArea.toFloat() * scaleToCheck).toNearestIntEdges()),
      tolerance (scaleToCheck == 1.0f || scaleToCheck == 2.0f ? 0.5 : 2.0)
{
    // The artwork of the nearest pixel scale; the 1x artwork blown up is what blurring is.
    const auto once = composite (resources, 1, frames);
    expected = scale == 1.0f ? once : scale == 2.0f ? composite (resources, 2, frames)
                                                    : resized (composite (resources, 2, frames), scale / 2.0f);
    blurred = resized (once, scale);
}

bool PanelCheck::matches (const juce::Image& screen) const
{
    return screen.isValid() && expected.isValid() && screen.getBounds().contains (panel)
           && meanDifference (screen, expected, panel) < tolerance;
}

void PanelCheck::expectOn (const juce::Image& screen) const
{
    ASSERT_TRUE (expected.isValid()) << "artwork not found";
    ASSERT_TRUE (screen.isValid());

    // The window is the panel scaled, rounded up as JUCE rounds component bounds.
    EXPECT_EQ (screen.getWidth(), (int) std::ceil (float (testsupport::editorWidth) * scale));
    EXPECT_EQ (screen.getHeight(), (int) std::ceil (float (testsupport::editorHeight) * scale));
    ASSERT_TRUE (screen.getBounds().contains (panel));

    EXPECT_LT (meanDifference (screen, expected, panel), tolerance);

    if (scale > 1.0f)
    {
        // As sharp as the artwork drawn for it, clearly sharper than the 1x one enlarged.
        const auto sharp = sharpness (screen, panel);
        EXPECT_GT (sharp, 0.97 * sharpness (expected, panel));
        EXPECT_GT (sharp, 1.1 * sharpness (blurred, panel)) << "the 1x artwork enlarged";
    }

    // Each knob sits in its scaled box, not a pixel off.
    for (const auto& knob : knobBoxes)
    {
        const auto box = (knob.toFloat() * scale).toNearestIntEdges();
        EXPECT_EQ (bestOffset (screen, expected, box), juce::Point<int>()) << "knob at " << knob.toString();
    }
}

} // namespace editor_test
