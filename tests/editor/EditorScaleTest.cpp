// SPDX-License-Identifier: GPL-3.0-or-later

#include "PanelCheck.h"
#include "WindowGrab.h"
#include "plugin/BrisvantolumenAudioProcessor.h"
#include "plugin/PluginEditor.h"
#include "tests/support/EditorSize.h"
#include "tests/support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <memory>

namespace
{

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
        window.setSize (testsupport::editorWidth, testsupport::editorHeight);
        window.addToDesktop (0);
        window.setVisible (true);
        ASSERT_NE (window.getPeer(), nullptr);
    }

    void TearDown() override
    {
        window.removeFromDesktop();
        window.removeChildComponent (editor.get());
    }

    std::array<int, 3> frames() const
    {
        std::array<int, 3> shown {};

        for (int i = 0; i < 3; ++i)
        {
            auto& knob = dynamic_cast<marovel::ImageKnob&> (*editor->getChildComponent (i));
            shown[(size_t) i] = knob.frameIndexFor (knob.getValue());
        }

        return shown;
    }

    /** Scales the editor as a wrapper does and returns what the screen shows
        once it is the panel (painting is asynchronous), or after 5 s.
    */
    juce::Image showAt (float scale, const editor_test::PanelCheck& check)
    {
        editor->setScaleFactor (scale);
        window.setSize (editor->getBoundsInParent().getWidth(), editor->getBoundsInParent().getHeight());
        window.repaint();

        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return {};

        juce::Image screen;
        testsupport::pumpUntil ([&] {
            screen = editor_test::grabWindow (display, (unsigned long) window.getPeer()->getNativeHandle(),
                                              window.getWidth(), window.getHeight());
            return check.matches (screen);
        });

        XCloseDisplay (display);
        return screen;
    }

    BrisvantolumenAudioProcessor processor;
    std::unique_ptr<PluginEditor> editor;
    juce::Component window;
};

TEST_F (EditorScaleTest, FollowsTheScaleWithSharpArtworkAndAlignedKnobs)
{
    struct Case
    {
        float scale;
        const char* screenshot;
    };

    // Back to 100 % at the end: the 1x artwork again, exactly.
    const Case cases[] = { { 1.0f, "editor_scale_100.png" }, { 1.5f, "editor_scale_150.png" }, { 2.0f, "editor_scale_200.png" }, { 1.0f, nullptr } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        const editor_test::PanelCheck check (juce::File (BRISVANTOLUMEN_RESOURCES), c.scale, frames());
        const auto screen = showAt (c.scale, check);

        // The layout keeps its own coordinates; the transform scales them.
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (testsupport::editorWidth, testsupport::editorHeight));
        EXPECT_EQ (editor->getChildComponent (0)->getBounds(), juce::Rectangle<int> (119, 11, 113, 113));

        if (c.screenshot != nullptr)
        {
            const auto file = juce::File (EDITOR_SCREENSHOT_PATH).getSiblingFile (c.screenshot);
            ASSERT_TRUE (editor_test::writePng (screen, file));
            std::printf ("screenshot at %d %%: %s\n", juce::roundToInt (c.scale * 100.0f), file.getFullPathName().toRawUTF8());
        }

        check.expectOn (screen);
    }
}

} // namespace
