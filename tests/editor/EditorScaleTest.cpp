#include "WindowGrab.h"
#include "plugin/BrisvantolumenAudioProcessor.h"
#include "plugin/PluginEditor.h"
#include "plugin/Resources.h"
#include "tests/support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{

using editor_test::meanDifference;

juce::Image decode (const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

struct KnobBox { int child; juce::Rectangle<int> box; };

const KnobBox knobBoxes[] = { { 0, { 119, 11, 113, 113 } }, { 1, { 17, 33, 66, 66 } }, { 2, { 269, 33, 66, 66 } } };

// Above the display strip: the panel, its texts and the knobs, nothing that
// depends on fonts installed at run time.
const juce::Rectangle<int> panelArea { 0, 0, 351, 145 };

/** The panel as the artwork at pixelScale draws it, with each knob's frame
    put into its box at that scale.
*/
juce::Image composite (PluginEditor& editor, int pixelScale)
{
    const bool twice = pixelScale == 2;
    const auto background = twice ? decode (Resources::background_2x_png, Resources::background_2x_pngSize)
                                  : decode (Resources::background_png, Resources::background_pngSize);
    const auto large = twice ? decode (Resources::large_knob_2x_png, Resources::large_knob_2x_pngSize)
                             : decode (Resources::large_knob_png, Resources::large_knob_pngSize);
    const auto small = twice ? decode (Resources::small_knob_2x_png, Resources::small_knob_2x_pngSize)
                             : decode (Resources::small_knob_png, Resources::small_knob_pngSize);

    auto image = background.convertedToFormat (juce::Image::ARGB);
    juce::Graphics g (image);

    for (const auto& knob : knobBoxes)
    {
        auto& control = dynamic_cast<marovel::ImageKnob&> (*editor.getChildComponent (knob.child));
        const auto& strip = knob.child == 0 ? large : small;
        const auto size = strip.getWidth();
        const auto frame = control.frameIndexFor (control.getValue());
        const auto box = knob.box * pixelScale;

        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (box);
        g.drawImageAt (strip.getClippedImage ({ 0, frame * size, size, size }), box.getX(), box.getY());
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
    const auto right = image.getClippedImage (inner.translated (1, 0));
    const auto below = image.getClippedImage (inner.translated (0, 1));
    const auto here = image.getClippedImage (inner);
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

// The editor inside a window of its own on the private X server, the way the
// VST3 and LV2 wrappers hold it: a parent sized to the scaled editor.
class EditorScaleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Distinct frames on all three knobs.
        processor.parameters[std::string ("Frequency")]->setNormalizedValue (0.37);
        processor.parameters[std::string ("Valley Size")]->setNormalizedValue (0.81);

        editor.reset (dynamic_cast<PluginEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
        window.addAndMakeVisible (*editor);
        window.setSize (351, 203);
        window.addToDesktop (0);
        window.setVisible (true);
        ASSERT_NE (window.getPeer(), nullptr);
    }

    void TearDown() override
    {
        window.removeFromDesktop();
        window.removeChildComponent (editor.get());
    }

    /** Scales the editor as a wrapper does and returns what the screen
        shows once it matches the expected image over the area (painting is
        asynchronous), or after 5 s.
    */
    juce::Image showAt (float scale, const juce::Image& expected, juce::Rectangle<int> area, double tolerance)
    {
        editor->setScaleFactor (scale);
        window.setSize (editor->getBoundsInParent().getWidth(), editor->getBoundsInParent().getHeight());
        window.repaint();

        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return {};

        juce::Image screen;
        testsupport::pumpUntil ([&]
        {
            screen = editor_test::grabWindow (display, (unsigned long) window.getPeer()->getNativeHandle(),
                                              window.getWidth(), window.getHeight());
            return screen.isValid() && screen.getBounds().contains (area)
                && meanDifference (screen, expected, area) < tolerance;
        });

        XCloseDisplay (display);
        return screen;
    }

    BrisvantolumenAudioProcessor processor;
    std::unique_ptr<PluginEditor> editor;
    juce::Component window;
};

TEST_F (EditorScaleTest, FollowsTheHostsScaleWithSharpArtworkAndAlignedKnobs)
{
    struct Case { float scale; const char* screenshot; };

    // Back to 100 % at the end: the 1x artwork again, exactly.
    const Case cases[] = { { 1.0f, "editor_scale_100.png" }, { 1.5f, "editor_scale_150.png" },
                           { 2.0f, "editor_scale_200.png" }, { 1.0f, nullptr } };

    const auto atOnce = composite (*editor, 1);
    const auto atTwice = composite (*editor, 2);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);

        // What the screen should show: the artwork of the nearest pixel
        // scale, and the 1x artwork blown up, which is what blurring is.
        const auto expected = c.scale == 1.0f ? atOnce : c.scale == 2.0f ? atTwice : resized (atTwice, c.scale / 2.0f);
        const auto blurred = resized (atOnce, c.scale);
        const auto panel = (panelArea.toFloat() * c.scale).toNearestIntEdges();
        const auto tolerance = c.scale == 1.5f ? 2.0 : 0.5;

        const auto screen = showAt (c.scale, expected, panel, tolerance);
        ASSERT_TRUE (screen.isValid());

        // The layout keeps its coordinates; the window is the panel scaled.
        EXPECT_EQ (editor->getWidth(), 351);
        EXPECT_EQ (editor->getHeight(), 203);
        EXPECT_EQ (editor->getChildComponent (0)->getBounds(), knobBoxes[0].box);
        EXPECT_EQ (screen.getWidth(), (int) std::ceil (351.0f * c.scale));
        EXPECT_EQ (screen.getHeight(), (int) std::ceil (203.0f * c.scale));

        if (c.screenshot != nullptr)
        {
            const auto file = juce::File (EDITOR_SCREENSHOT_PATH).getSiblingFile (c.screenshot);
            ASSERT_TRUE (editor_test::writePng (screen, file));
            std::printf ("screenshot at %d %%: %s\n", juce::roundToInt (c.scale * 100.0f), file.getFullPathName().toRawUTF8());
        }

        const auto difference = meanDifference (screen, expected, panel);
        EXPECT_LT (difference, tolerance);

        if (c.scale > 1.0f)
        {
            // As sharp as the artwork drawn for it, clearly sharper than the 1x one enlarged.
            const auto sharp = sharpness (screen, panel);
            EXPECT_GT (sharp, 0.97 * sharpness (expected, panel));
            EXPECT_GT (sharp, 1.1 * sharpness (blurred, panel)) << "the 1x artwork enlarged";
        }

        // Each knob sits in its scaled box, not a pixel off.
        for (const auto& knob : knobBoxes)
        {
            const auto box = (knob.box.toFloat() * c.scale).toNearestIntEdges();
            EXPECT_EQ (bestOffset (screen, expected, box), juce::Point<int>()) << "knob " << knob.child;
        }
    }
}

} // namespace
