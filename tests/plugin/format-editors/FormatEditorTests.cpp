// SPDX-License-Identifier: GPL-3.0-or-later

// The VST3 and LV2 forms' editors in JUCE's own hosting, on a private X
// server: the host asks for a scale (VST3 content scaling, the LV2 UI's
// scale option) and the screen shows the panel at that scale.

#include "PanelCheck.h"
#include "PluginForms.h"
#include "WindowGrab.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace formattests
{

namespace
{
    using testsupport::pumpUntil;

    int frameOf (juce::AudioPluginInstance& instance, const char* name)
    {
        auto* parameter = parameterNamed (instance, name);
        return parameter != nullptr ? (int) (parameter->getValue() * 134.0f) : -1;
    }

    class FormatEditorTest : public ::testing::TestWithParam<Form>
    {};
}

TEST_P (FormatEditorTest, FollowsTheHostsScale)
{
    auto instance = PluginForms::get().load (GetParam());
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditor());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_NE (editor->getPeer(), nullptr);

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);

    const std::array<int, 3> frames { frameOf (*instance, "Frequency"), frameOf (*instance, "Resonance"), frameOf (*instance, "Valley Size") };

    struct Case
    {
        float scale;
        const char* percent;
    };
    const Case cases[] = { { 1.0f, "100" }, { 1.5f, "150" }, { 2.0f, "200" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        const editor_test::PanelCheck check (juce::File (BRISVANTOLUMEN_RESOURCES), c.scale, frames);
        editor->setScaleFactor (c.scale);

        juce::Image screen;
        pumpUntil ([&] {
            screen = editor_test::grabWindow (display, (unsigned long) editor->getPeer()->getNativeHandle(),
                                              editor->getWidth(), editor->getHeight());

            if (check.matches (screen))
                return true;

            // On a busy machine the window can grow after JUCE has painted
            // it, leaving the new area unpainted; a host redraws what it shows.
            editor->repaint();
            return false;
        });

        const auto file = juce::File (FORMAT_EDITOR_SCREENSHOTS).getChildFile (juce::String (nameOf (GetParam())) + "_editor_" + c.percent + ".png");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (editor_test::writePng (screen, file));
        std::printf ("screenshot at %s %%: %s\n", c.percent, file.getFullPathName().toRawUTF8());

        check.expectOn (screen);
    }

    XCloseDisplay (display);
    editor = nullptr;
}

INSTANTIATE_TEST_SUITE_P (Forms, FormatEditorTest, ::testing::Values (Form::vst3, Form::lv2),
                          [] (const auto& test) { return std::string (nameOf (test.param)); });

// A state that the host's ports do not follow (one saved by the LV2 form
// that JUCE's client built, which had no ports): the plug-in plays it, and
// once its UI is open the host's controls show it too, written by the UI.
TEST (Lv2Ui, GivesTheHostTheValuesOfARestoredState)
{
    juce::MemoryBlock saved;
    ASSERT_TRUE (juce::File (BRISVANTOLUMEN_JUCE_CLIENT_STATE).loadFileAsData (saved));
    const auto state = saved.toString().replace ("<>", "<urn:ardour:session:state>");

    auto instance = PluginForms::get().load (Form::lv2);
    instance->setStateInformation (state.toRawUTF8(), (int) state.getNumBytesAsUTF8());

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto process = [&] { block.clear(); instance->processBlock (block, midi); };
    process();

    // JUCE's hosting maps each port's range linearly onto 0..1. The state
    // holds 0.5, 0.25 and 0.75 of the VST forms' ranges: Frequency on a log
    // scale (400 Hz * 3.5^0.5), Resonance linear, Valley Size at position 75.
    struct Expected
    {
        const char* name;
        float portValue, minimum, maximum, hostDefault;
    };
    const Expected expected[] = { { "Frequency", 400.0f * std::sqrt (3.5f), 400.0f, 1400.0f, 0.0f },
                                  { "Resonance", 0.1f + 0.25f * (std::sqrt (2.0f) - 0.1f), 0.1f, std::sqrt (2.0f), 0.6848202f } };

    for (const auto& e : expected)
        EXPECT_NEAR (parameterNamed (*instance, e.name)->getValue(), e.hostDefault, 1.0e-5f)
            << e.name << ": the host's own value before the UI opens";

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditor());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);

    for (const auto& e : expected)
    {
        auto* parameter = parameterNamed (*instance, e.name);
        const auto normalized = (e.portValue - e.minimum) / (e.maximum - e.minimum);
        EXPECT_TRUE (pumpUntil ([&] { process(); return std::abs (parameter->getValue() - normalized) < 1.0e-5f; }, std::chrono::milliseconds (10000)))
            << e.name << " shows " << parameter->getValue() << ", not " << normalized;
    }

    EXPECT_GT (parameterNamed (*instance, "Valley Size")->getValue(), 0.0f);
    editor = nullptr;
}

} // namespace formattests
