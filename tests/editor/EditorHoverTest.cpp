// SPDX-License-Identifier: GPL-3.0-or-later

#include "plugin/BrisvantolumenAudioProcessor.h"
#include "plugin/PluginEditor.h"
#include "tests/support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace
{

using testsupport::pumpUntil;

// The mouse only exists for a component on the desktop, so this runs the
// editor in a window of its own on the private X server.
class EditorHoverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editor.reset (processor.createEditor());
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);

        statusBar = dynamic_cast<marovel::StatusBar*> (editor->getChildComponent (3));
        ASSERT_NE (statusBar, nullptr);
    }

    /** Moves the X pointer (JUCE asks the server where the mouse is) and
        tells the peer at once, as its event handler would.
    */
    void moveMouse (juce::Point<float> position, juce::ModifierKeys buttons = {})
    {
        juce::Desktop::setMousePosition (editor->localPointToGlobal (position.roundToInt()));
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    }

    juce::String shownName() const { return statusBar->getNameLabel().getText(); }

    BrisvantolumenAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::ComponentPeer* peer = nullptr;
    marovel::StatusBar* statusBar = nullptr;
};

TEST_F (EditorHoverTest, HoveringAKnobShowsItsParameterInTheStatusBar)
{
    struct Case
    {
        int child;
        juce::Point<float> position;
        const char* name;
    };

    const Case cases[] = {
        { 1, { 50.0f, 66.0f }, "Resonance" },
        { 2, { 302.0f, 66.0f }, "Valley Size" },
        { 0, { 175.0f, 67.0f }, "Frequency" },
    };

    for (const auto& c : cases)
    {
        auto* knob = editor->getChildComponent (c.child);
        moveMouse (c.position);
        ASSERT_TRUE (pumpUntil ([&] { return knob->isMouseOver (false); })) << c.name;

        // The slider repaints on mouse entry; its paint tells the status bar.
        ASSERT_TRUE (pumpUntil ([&] { return shownName() == c.name; })) << c.name << ", shown: " << shownName();

        auto* parameter = processor.parameters[std::string (c.name)];
        EXPECT_EQ (statusBar->getValueLabel().getText(), juce::String (parameter->displayText()));
    }
}

TEST_F (EditorHoverTest, PaintingWithTheButtonDownDoesNotReport)
{
    auto* knob = dynamic_cast<marovel::ImageKnob*> (editor->getChildComponent (1));
    ASSERT_NE (knob, nullptr);

    moveMouse ({ 50.0f, 66.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    ASSERT_TRUE (knob->isMouseButtonDown());

    // Start from an empty read-out, then paint the pressed knob by hand.
    for (int i = 0; i < 60; ++i)
        statusBar->timerCallback();

    ASSERT_TRUE (shownName().isEmpty());

    juce::Image image (juce::Image::ARGB, 66, 66, true);
    juce::Graphics g (image);
    knob->paint (g);
    EXPECT_TRUE (shownName().isEmpty());

    moveMouse ({ 50.0f, 66.0f });
}

} // namespace
