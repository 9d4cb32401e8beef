// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/ImageKnobLarge.h"
#include "controls/ImageKnobSmall.h"
#include "controls/ResourceCache.h"
#include "plugin/Resources.h"
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using controls_test::TestParameters;

/** Collects what the kit writes to the log. */
class CapturingLogger : public juce::Logger
{
public:
    // The logger is a global pointer without ownership, so the destructor has to clear it. It sets
    // null and not the logger before, so two of these must not overlap.
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override { messages.add (message); }

    juce::StringArray messages;
};

/** Pixels of a knob painted at its natural size on a transparent image. */
juce::Image paintKnob (marovel::ImageKnob& knob, int size)
{
    // The image starts out transparent and paint() is called directly, without a window, so any
    // pixel that is not transparent was drawn by the knob. isBlank relies on this.
    knob.setBounds (0, 0, size, size);
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    knob.paint (g);
    return image;
}

/** Largest difference of any channel of any pixel. */
int maxDifference (const juce::Image& a, const juce::Image& b)
{
    // Walks a's size. Points outside b read as transparent, so a smaller b shows up as a
    // difference wherever a is opaque.
    int worst = 0;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y);
            const auto q = b.getPixelAt (x, y);

            worst = std::max ({ worst,
                                std::abs (p.getAlpha() - q.getAlpha()),
                                std::abs (p.getRed() - q.getRed()),
                                std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()) });
        }
    }

    return worst;
}

// Only alpha is looked at, as a colour with alpha 0 cannot be seen.
bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}

/** PNG data that stays at one address for the whole run: JUCE's image cache
    keys decoded images by the address of their data.
*/
const juce::MemoryBlock& pngOf (const juce::Image& image, juce::MemoryBlock& storage)
{
    // `false` replaces what the block held instead of appending to it.
    juce::MemoryOutputStream out (storage, false);
    juce::PNGImageFormat().writeImageToStream (image, out);
    // Trims the block to the bytes written. This can move the data, so its address and size are
    // taken only after this function has returned.
    out.flush();
    return storage;
}

//==============================================================================
class ImageKnobFrameTest : public ::testing::TestWithParam<std::tuple<double, int>>
{
protected:
    // As members of the fixture, both outlive the knobs, which are locals of the test body.
    TestParameters parameters;
    std::unique_ptr<marovel::ResourceCache> cache { createResourceCache() };
};

TEST_P (ImageKnobFrameTest, LargeAndSmallKnobPaintTheFrameOfTheirValue)
{
    const auto [value, expectedFrame] = GetParam();

    marovel::ImageKnobLarge large (parameters.set, "Frequency", cache.get());
    marovel::ImageKnobSmall small (parameters.set, "Resonance", cache.get());

    for (auto* knob : { static_cast<marovel::ImageKnob*> (&large), static_cast<marovel::ImageKnob*> (&small) })
    {
        const auto& strip = knob->getImageStates()->normal;
        const auto size = strip.getWidth();
        // The frames are square and stacked downwards, so the width is also a frame's height and
        // the division counts whole frames, 0 to 134.
        ASSERT_EQ (strip.getHeight() / size, 135);

        // Without a notification only the slider moves, not the parameter.
        knob->setValue (value, juce::dontSendNotification);
        EXPECT_EQ (knob->frameIndexFor (value), expectedFrame);

        const auto painted = paintKnob (*knob, size);
        // Cuts one frame out of the strip: with 40-pixel frames, frame 67 starts at row 2680.
        const auto frame = [&] (int index) { return strip.getClippedImage ({ 0, index * size, size, size }); };

        // One step per channel is allowed for rounding when the frame is blended onto the
        // transparent image.
        EXPECT_LE (maxDifference (painted, frame (expectedFrame)), 1) << "size " << size << ", value " << value;

        // Neighbouring frames differ, so the match above singles out one frame.
        for (auto neighbour : { expectedFrame - 1, expectedFrame + 1 })
        {
            // Frames 0 and 134 have a neighbour on one side only.
            if (neighbour >= 0 && neighbour < 135)
            {
                EXPECT_GT (maxDifference (painted, frame (neighbour)), 8) << "neighbour " << neighbour;
            }
        }
    }
}

// The expected frames are the value times the last index, 134, cut to a whole number: 0.5 gives
// 67, and 0.999 gives 133.866 and so 133. Rounding would give 134 there, which is meant for the
// top of the range.
INSTANTIATE_TEST_SUITE_P (WorkedValues, ImageKnobFrameTest,
                          ::testing::Values (std::make_tuple (0.0, 0),
                                             std::make_tuple (0.5, 67),
                                             std::make_tuple (0.999, 133),
                                             std::make_tuple (1.0, 134)));

TEST (ImageKnobTest, TakesTheParameterValueAtConstructionWithoutScheduling)
{
    TestParameters parameters;
    std::unique_ptr<marovel::ResourceCache> cache (createResourceCache());
    controls_test::CountingObserver applied (true);
    // Added before the knob exists, so a change that its constructor scheduled would be counted.
    parameters.frequency->addObserver (&applied);

    marovel::ImageKnobLarge knob (parameters.set, "Frequency", cache.get());

    EXPECT_DOUBLE_EQ (knob.getValue(), parameters.frequency->normalizedValue());
    EXPECT_EQ (applied.calls.load(), 0);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);

    // `applied` is declared after `parameters` and destroyed before it, so the set must let go of
    // it first.
    parameters.frequency->removeObserver (&applied);
}

TEST (ImageKnobTest, RowsBelowTheLastWholeFrameAreNeverDrawn)
{
    // Three 10-pixel frames (red, green, blue) and five rows of white below.
    juce::Image strip (juce::Image::ARGB, 10, 35, true);
    {
        juce::Graphics g (strip);
        const juce::Colour colours[] = { juce::Colours::red, juce::Colours::lime, juce::Colours::blue, juce::Colours::white };

        for (int i = 0; i < 4; ++i)
        {
            g.setColour (colours[i]);
            // Fills rows 0 to 9, 10 to 19 and 20 to 29, then 30 to 34 in white, which makes 35 /
            // 10 = 3 whole frames with five rows left over.
            g.fillRect (0, i * 10, 10, i < 3 ? 10 : 5);
        }
    }

    // Static, so that no later PNG can get this address and be served this image from JUCE's
    // cache.
    static juce::MemoryBlock png;
    pngOf (strip, png);

    marovel::ResourceCache cache;
    cache.add ("odd_strip", png.getData(), (int) png.getSize(), nullptr, 0, nullptr, 0);

    TestParameters parameters;
    marovel::ImageKnob knob (parameters.set, "Frequency", &cache, "odd_strip");

    // With three frames the last index is 2, so the values 0, 0.5 and 1 select frames 0, 1 and 2.
    // Counting the leftover rows as a frame would show white at 1.
    for (const auto& [value, colour] : { std::make_pair (0.0, juce::Colours::red),
                                         std::make_pair (0.5, juce::Colours::lime),
                                         std::make_pair (1.0, juce::Colours::blue) })
    {
        knob.setValue (value, juce::dontSendNotification);
        const auto painted = paintKnob (knob, 10);

        // The bottom-left and top-right corners together show that the frame starts at the right
        // row and fills the knob.
        EXPECT_EQ (painted.getPixelAt (0, 9), colour) << value;
        EXPECT_EQ (painted.getPixelAt (9, 0), colour) << value;
    }
}

// Three frames, each one colour, with a white top-left pixel on the strips at
// twice the pixels: what the screen shows tells which strip was drawn, and
// whether pixel for pixel.
TEST (ImageKnobTest, DrawsAFittingStripAtTwiceThePixelsOnlyWhereItIsShownEnlarged)
{
    const juce::Colour colours[] = { juce::Colours::red, juce::Colours::lime, juce::Colours::blue };

    // The width is separate from the frame height, so that a strip can be made whose frames are
    // not square.
    const auto strip = [&] (int width, int frameSize, int frames, bool twice) {
        juce::Image image (juce::Image::ARGB, width, frameSize * frames, true);
        juce::Graphics g (image);

        for (int i = 0; i < frames; ++i)
        {
            // The darker shade tells the strips apart at every pixel, not just at the white one.
            g.setColour (twice ? colours[i].darker() : colours[i]);
            g.fillRect (0, i * frameSize, width, frameSize);

            if (twice)
            {
                g.setColour (juce::Colours::white);
                g.fillRect (0, i * frameSize, 1, 1);
            }
        }

        return image;
    };

    // Keeps every PNG alive until the test ends. If one were freed, the next could get its
    // address, and JUCE's image cache would take it for the old one.
    std::vector<std::unique_ptr<juce::MemoryBlock>> pngs;
    marovel::ResourceCache cache;

    const auto add = [&] (const char* name, const juce::Image& image) {
        pngs.push_back (std::make_unique<juce::MemoryBlock>());
        pngOf (image, *pngs.back());
        cache.add (name, pngs.back()->getData(), (int) pngs.back()->getSize(), nullptr, 0, nullptr, 0);
    };

    // The plain strip is 10 by 30 pixels, so one at twice the pixels has to be 20 by 60. The last
    // two each miss that in one direction, with 18 by 60 and 20 by 40.
    add ("strip", strip (10, 10, 3, false));
    add ("twice", strip (20, 20, 3, true));
    add ("too_narrow", strip (18, 20, 3, true));
    add ("too_few_frames", strip (20, 20, 2, true));

    struct Case
    {
        const char* highResolution;
        int pixelScale;
        bool used;
    };

    // The last two cases have nothing wrong with a strip's size: one gives a pixel scale of 1, the
    // other no strip at all.
    const Case cases[] = {
        { "twice", 2, true },
        { "too_narrow", 2, false },
        { "too_few_frames", 2, false },
        { "twice", 1, false },
        { nullptr, 2, false },
    };

    for (const auto& c : cases)
    {
        TestParameters parameters;
        marovel::ImageKnob knob (parameters.set, "Frequency", &cache, "strip");
        knob.setBounds (0, 0, 10, 10);
        knob.setHighResolutionImages (c.highResolution != nullptr ? cache.get (c.highResolution) : nullptr, c.pixelScale);

        for (int frame = 0; frame < 3; ++frame)
        {
            // Gives 0, 0.5 and 1, which select frames 0, 1 and 2.
            knob.setValue (frame / 2.0, juce::dontSendNotification);

            for (const auto scale : { 1, 2 })
            {
                juce::Image painted (juce::Image::ARGB, 10 * scale, 10 * scale, true);
                {
                    juce::Graphics g (painted);
                    // Stands in for the screen's scale: the knob still paints 10 by 10 units,
                    // which cover 20 by 20 pixels at scale 2.
                    g.addTransform (juce::AffineTransform::scale ((float) scale));
                    knob.paint (g);
                }

                const auto trace = juce::String (c.highResolution != nullptr ? c.highResolution : "none") + " x"
                                   + juce::String (c.pixelScale) + ", frame " + juce::String (frame) + " painted at x" + juce::String (scale);
                // A fitting strip is expected only when the painting is enlarged too; at scale 1
                // the plain strip is drawn even though the other is set.
                const bool twice = c.used && scale == 2;

                // White at (0, 0) with the plain shade right beside it at (1, 1) means pixel for
                // pixel. Any resampling would mix the two.
                EXPECT_EQ (painted.getPixelAt (0, 0), twice ? juce::Colours::white : colours[frame]) << trace;
                EXPECT_EQ (painted.getPixelAt (1, 1), twice ? colours[frame].darker() : colours[frame]) << trace;
                EXPECT_EQ (painted.getPixelAt (5 * scale, 5 * scale), twice ? colours[frame].darker() : colours[frame]) << trace;

                if (twice)
                {
                    // The last pixel of the frame must not take in colour from the frame below it
                    // in the strip.
                    EXPECT_EQ (painted.getPixelAt (19, 19), colours[frame].darker()) << trace;
                }
            }
        }
    }
}

TEST (ImageKnobTest, BindingFailuresAreLoggedAndTheKnobDrawsNothing)
{
    TestParameters parameters;
    std::unique_ptr<marovel::ResourceCache> cache (createResourceCache());
    controls_test::CountingObserver applied (true);

    // Watches all four parameters, so a change that reached the wrong one would be counted too.
    for (auto* p : { parameters.frequency, parameters.resonance, parameters.valleySize, parameters.version })
        p->addObserver (&applied);

    struct Case
    {
        const char* parameterName;
        bool withCache;
        const char* imageName;
        juce::StringArray expectedLog;
    };

    const Case cases[] = {
        { "Nonexistent", true, "large_knob", { "Could not bind component to parameter: Nonexistent" } },
        { "Frequency", true, "no_such", { "Could not find image resource for component: no_such" } },
        { "Frequency", false, "large_knob", { "Could not initialize component with NULL ResourceCache" } },
        { "Frequency", true, "", { "Could not find image resource for component: " } },
    };

    for (const auto& c : cases)
    {
        // Taken before the knob exists and compared after its scope has closed, to show that the
        // knob takes its observer off again, or never added one.
        const auto observersBefore = parameters.frequency->observerCount();

        CapturingLogger log;
        {
            marovel::ImageKnob knob (parameters.set, c.parameterName, c.withCache ? cache.get() : nullptr, c.imageName);

            // Compares the whole log, so a second message would fail as well as a missing one.
            EXPECT_EQ (log.messages, c.expectedLog) << c.parameterName << " / " << c.imageName;
            EXPECT_TRUE (isBlank (paintKnob (knob, 40))) << c.parameterName << " / " << c.imageName;

            // A drag on a knob without a parameter goes nowhere.
            knob.setValue (0.7, juce::sendNotificationSync);
            // Ends away from 0.7, because the next bound knob starts from the parameter's value
            // and a slider set to the value it has sends nothing. Each bound knob thus makes two
            // changes, and three of them make the six expected below.
            knob.setValue (0.2, juce::sendNotificationSync);
        }

        EXPECT_EQ (parameters.frequency->observerCount(), observersBefore);
    }

    // Only the bound knobs (cases 2 to 4) scheduled their two changes.
    EXPECT_EQ (applied.calls.load(), 6);

    for (auto* p : { parameters.frequency, parameters.resonance, parameters.valleySize, parameters.version })
        p->removeObserver (&applied);
}

TEST (ImageKnobTest, FrameIndexIsSafeForAnyValue)
{
    TestParameters parameters;
    std::unique_ptr<marovel::ResourceCache> cache (createResourceCache());
    marovel::ImageKnobSmall knob (parameters.set, "Resonance", cache.get());

    // Values outside 0 to 1 go to the nearest end, frame 0 or 134. NaN and infinity matter because
    // converting them to an integer is undefined in C++, so they have to be settled before the
    // conversion; NaN, which no comparison places in a range, gives frame 0.
    EXPECT_EQ (knob.frameIndexFor (-3.0), 0);
    EXPECT_EQ (knob.frameIndexFor (std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ (knob.frameIndexFor (7.0), 134);
    EXPECT_EQ (knob.frameIndexFor (std::numeric_limits<double>::infinity()), 134);
}

} // namespace
