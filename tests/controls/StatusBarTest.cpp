// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/ImageKnobLarge.h"
#include "controls/ImageKnobSmall.h"
#include "controls/ParameterLabel.h"
#include "controls/StatusBar.h"
#include "plugin/Resources.h"
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using controls_test::TestParameters;

// Drives a status bar with ticks made by hand and reads back its two lines, so that hold, fade and
// clearing are checked without waiting for a real timer. The fixture's parameters and bar are new
// for each test. Other tests bind controls to the parameters, let the bar subscribe, and then
// count entries in the parameters' observer lists as names are unsubscribed or a control or the
// bar is destroyed. There the controls are created before the bar subscribes, because it registers
// once for each control bound by then.
class StatusBarTest : public ::testing::Test
{
protected:
    StatusBarTest()
    {
        // The height takes two lines of 13 with a gap of 4, and the width is the limit that long
        // texts are measured against below.
        statusBar.setBounds (0, 0, 150, 30);
    }

    /** One tick; the texts and alpha of both lines afterwards. */
    struct Lines
    {
        juce::String name, value;
        float alpha;
        bool running;
    };

    Lines tick()
    {
        // JUCE delivers timer callbacks on the message thread, which the running test occupies, so
        // no real tick slips in between these.
        statusBar.timerCallback();
        return state();
    }

    Lines state() const
    {
        const auto& name = statusBar.getNameLabel();
        const auto& value = statusBar.getValueLabel();
        // Both lines must fade together, which is why one alpha is enough in the result.
        EXPECT_EQ (name.getAlpha(), value.getAlpha());
        return { name.getText(), value.getText(), name.getAlpha(), statusBar.isTimerRunning() };
    }

    // Declared before the status bar, which is built on it and so has to be destroyed first.
    TestParameters parameters;
    marovel::StatusBar statusBar { parameters.set };
};

TEST_F (StatusBarTest, LaysOutTwoLinesInTheMonospacedFont)
{
    EXPECT_EQ (statusBar.getNameLabel().getBounds(), juce::Rectangle<int> (0, 0, 150, 13));
    EXPECT_EQ (statusBar.getValueLabel().getBounds(), juce::Rectangle<int> (0, 17, 150, 13));

    for (const auto* label : { &statusBar.getNameLabel(), &statusBar.getValueLabel() })
    {
        EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0xff000000));
        EXPECT_EQ (label->getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 13.0f);
        // A width of zero means that no font could be loaded, which the name and height checks
        // above may not reveal.
        EXPECT_GT (label->getFont().getStringWidthFloat ("Frequency"), 0.0f) << "no fonts: install fonts-dejavu-core";
        EXPECT_TRUE (label->isVisible());
        EXPECT_EQ (label->getParentComponent(), &statusBar);
    }

    EXPECT_EQ (statusBar.getIndexOfChildComponent (&statusBar.getNameLabel()), 0);
    EXPECT_FALSE (statusBar.isTimerRunning());
    EXPECT_TRUE (statusBar.getNameLabel().getText().isEmpty());
}

TEST_F (StatusBarTest, HoldsFiftyTicksFadesAndClearsOnTheFiftyFifth)
{
    statusBar.displayParameter (parameters.frequency);

    const juce::String name ("Frequency");
    const juce::String value (parameters.frequency->displayText());
    // The texts are there at once, before any tick.
    ASSERT_EQ (state().name, name);
    ASSERT_EQ (state().value, value);
    ASSERT_TRUE (state().running);

    for (int i = 1; i <= 50; ++i)
    {
        const auto lines = tick();
        ASSERT_EQ (lines.name, name) << "tick " << i;
        ASSERT_EQ (lines.value, value) << "tick " << i;
        ASSERT_FLOAT_EQ (lines.alpha, 1.0f) << "tick " << i;
    }

    // Components keep their alpha as an 8-bit value.
    const float fade[] = { 0.67f, 0.34f, 0.01f, 0.0f };

    // Each tick takes 0.33 off, 1 to 0.67, 0.34 and 0.01, and the last stops at 0 instead of going
    // negative. At tick 54 the lines are invisible, but the text is still set and the timer still
    // runs.
    for (int i = 51; i <= 54; ++i)
    {
        const auto lines = tick();
        EXPECT_EQ (lines.name, name) << "tick " << i;
        EXPECT_NEAR (lines.alpha, fade[i - 51], 1.0f / 255.0f) << "tick " << i;
        EXPECT_TRUE (lines.running);
    }

    // Tick 55, after 50 of hold and 4 of fade, empties both texts and stops the timer.
    const auto cleared = tick();
    EXPECT_TRUE (cleared.name.isEmpty());
    EXPECT_TRUE (cleared.value.isEmpty());
    EXPECT_FALSE (cleared.running);
}

TEST_F (StatusBarTest, ASecondDisplayRestartsTheHold)
{
    statusBar.displayParameter (parameters.frequency);

    for (int i = 0; i < 10; ++i)
        tick();

    statusBar.displayParameter (parameters.resonance);
    EXPECT_EQ (state().name, "Resonance");

    // Had the count gone on from the first 10 ticks, the text would be gone at tick 45 here, since
    // 10 + 45 = 55.
    for (int i = 1; i <= 54; ++i)
        ASSERT_EQ (tick().name, "Resonance") << "tick " << i << " after the second display";

    EXPECT_TRUE (tick().name.isEmpty());
    EXPECT_FALSE (statusBar.isTimerRunning());
}

TEST_F (StatusBarTest, FadedLinesBecomeOpaqueOnTheTickAfterANewDisplay)
{
    statusBar.displayParameter (parameters.frequency);

    for (int i = 0; i < 52; ++i)
        tick();

    // 52 ticks are two steps into the fade, at about 0.34.
    ASSERT_LT (state().alpha, 0.5f);

    statusBar.displayParameter (parameters.frequency);
    EXPECT_FLOAT_EQ (tick().alpha, 1.0f);
}

TEST_F (StatusBarTest, LongTextsAreEllipsized)
{
    auto* version = parameters.version;
    statusBar.displayParameter (version);

    // The full text is the 28 characters "Brisvantolumen version 2.0.0", too wide for the line.
    // The cut must end in the single ellipsis character, not in three dots, and still fit.
    const auto shown = state().value;
    EXPECT_TRUE (shown.endsWith (juce::String::charToString ((juce::juce_wchar) 0x2026))) << shown;
    EXPECT_LT (statusBar.getValueLabel().getFont().getStringWidthFloat (shown), 150.0f);
}

TEST_F (StatusBarTest, SubscribesOncePerBoundControlAndSkipsUnboundParameters)
{
    // Declared before the knobs, which are given its raw pointer, so that it is destroyed after
    // them.
    std::unique_ptr<marovel::ResourceCache> cache (createResourceCache());
    marovel::ImageKnobLarge frequencyA (parameters.set, "Frequency", cache.get());
    marovel::ImageKnobLarge frequencyB (parameters.set, "Frequency", cache.get());
    marovel::ParameterLabel versionLabel (parameters.set, "Version");

    statusBar.subscribeToParameters();

    // Counts occurrences instead of testing for presence, because one observer can be in the list
    // several times.
    auto count = [] (marovel::Parameter* p, const marovel::ParameterObserver* o) {
        int n = 0;

        for (size_t i = 0; i < p->observerCount(); ++i)
            n += p->observerAt (i) == o ? 1 : 0;

        return n;
    };

    // Two knobs are bound to this parameter, so the bar is listed twice.
    EXPECT_EQ (count (parameters.frequency, &statusBar), 2);
    EXPECT_EQ (count (parameters.version, &statusBar), 1);
    EXPECT_EQ (parameters.resonance->observerCount(), 0u);
    EXPECT_EQ (parameters.valleySize->observerCount(), 0u);

    for (const marovel::PluginParameterComponent* control : { static_cast<marovel::PluginParameterComponent*> (&frequencyA),
                                                              static_cast<marovel::PluginParameterComponent*> (&frequencyB),
                                                              static_cast<marovel::PluginParameterComponent*> (&versionLabel) })
        EXPECT_EQ (control->getStatusObserver(), &statusBar);

    // Takes out the bar's entry only; the label's own subscription has to stay, or it would miss
    // changes.
    statusBar.unsubscribeFromParameter ("Version");
    EXPECT_EQ (count (parameters.version, &statusBar), 0);
    EXPECT_EQ (count (parameters.version, &versionLabel), 1);

    // An unknown name must simply be passed over; returning from the call is the whole check.
    statusBar.unsubscribeFromParameter ("Nonexistent");
}

TEST_F (StatusBarTest, ControlsTakeTheStatusBarAlongWhenTheyGo)
{
    std::unique_ptr<marovel::ResourceCache> cache (createResourceCache());
    // Held by pointer so that it can be destroyed while the second knob lives on.
    auto first = std::make_unique<marovel::ImageKnobLarge> (parameters.set, "Frequency", cache.get());
    marovel::ImageKnobLarge second (parameters.set, "Frequency", cache.get());
    statusBar.subscribeToParameters();
    // Two knobs plus the bar once for each. Destroying the first knob removes its own entry and
    // both of the bar's, 4 - 1 - 2 = 1.
    ASSERT_EQ (parameters.frequency->observerCount(), 4u);

    // Every occurrence of the status bar goes with the first control.
    first.reset();
    ASSERT_EQ (parameters.frequency->observerCount(), 1u);
    EXPECT_EQ (parameters.frequency->observerAt (0), static_cast<marovel::ParameterObserver*> (&second));
}

TEST (StatusBarLifetimeTest, ADestroyedStatusBarIsForgottenByTheControlsThatOutliveIt)
{
    TestParameters parameters;
    marovel::ParameterLabel versionLabel (parameters.set, "Version");

    {
        marovel::StatusBar statusBar (parameters.set);
        statusBar.subscribeToParameters();
        ASSERT_EQ (versionLabel.getStatusObserver(), &statusBar);
    }

    // The bar's end has to clear the pointer in the control, which would otherwise dangle.
    EXPECT_EQ (versionLabel.getStatusObserver(), nullptr);
    // Only the bar's entry has gone; the label still observes its parameter. Asserted, since the
    // next line reads entry 0.
    ASSERT_EQ (parameters.version->observerCount(), 1u);
    EXPECT_EQ (parameters.version->observerAt (0), static_cast<marovel::ParameterObserver*> (&versionLabel));
}

TEST (ParameterLabelTest, ShowsTheDisplayTextOrNothing)
{
    TestParameters parameters;
    marovel::ParameterLabel bound (parameters.set, "Version");
    marovel::ParameterLabel unbound (parameters.set, "Nonexistent");

    EXPECT_EQ (bound.getText(), "Brisvantolumen version 2.0.0");
    EXPECT_TRUE (unbound.getText().isEmpty());
    // The bound label registered itself once, and the unbound one added nothing.
    EXPECT_EQ (parameters.version->observerCount(), 1u);
}

} // namespace
