// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/StatusBar.h"

namespace marovel
{

namespace
{
    juce::Font statusFont()
    {
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain);
    }
}

// Observing does not begin here but in subscribeToParameters(), which finds controls only through
// the observer lists. Controls that are to report to this bar must be attached to their parameters
// before that call.
StatusBar::StatusBar (ConcurrentParameterSet& parameterSet)
    : parameters (parameterSet)
{
    addAndMakeVisible (nameLabel);
    addAndMakeVisible (valueLabel);
}

StatusBar::~StatusBar()
{
    unbind();
}

void StatusBar::unbind() noexcept
{
    if (! bound)
        return;

    bound = false;

    for (size_t i = 0; i < parameters.size(); ++i)
        parameters[(int) i]->removeObserver (this);

    // Controls that outlive us must not hand our address to removeObserver
    // or call us from paint.
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters[(int) i];

        for (size_t j = 0; j < p->observerCount(); ++j)
            if (auto* control = dynamic_cast<PluginParameterComponent*> (p->observerAt (j)))
                if (control->getStatusObserver() == this)
                    control->setStatusObserver (nullptr);
    }
}

// Works from the parameters' observer lists, not from a list of controls, so a parameter without a
// bound control gets no observer here either.
void StatusBar::subscribeToParameters()
{
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters[(int) i];

        // The count is read on every pass: it grows as we add ourselves.
        for (size_t j = 0; j < p->observerCount(); ++j)
        {
            auto* observer = p->observerAt (j);

            // The growing count brings our own entries into the loop. They add nothing further, so
            // the loop ends once the controls are done.
            if (observer == static_cast<ParameterObserver*> (this))
                continue;

            if (auto* control = dynamic_cast<PluginParameterComponent*> (observer))
            {
                p->addObserver (this);
                control->setStatusObserver (this);
            }
        }
    }
}

void StatusBar::unsubscribeFromParameter (const std::string& name)
{
    // Null for a name the set does not hold. Only the parameter's notifications stop: a control on
    // it keeps us as its status observer.
    if (auto* p = parameters[name])
        p->removeObserver (this);
}

// The parameter must not be null: parameterChanged() filters that out, a direct caller has to do
// so itself. Alpha is left to the next tick, which sets it back to 1 after a fade.
void StatusBar::displayParameter (const Parameter* parameter)
{
    nameLabel.setText (juce::String (parameter->name()));
    valueLabel.setText (juce::String (parameter->displayText()));

    opacity = 1.0f;
    holdTicks = holdTickCount;

    // Starting a running timer resets its countdown, so changes arriving faster than the interval
    // would keep putting off the tick.
    if (! isTimerRunning())
        startTimer (tickIntervalMs);
}

void StatusBar::timerCallback()
{
    if (holdTicks > 0.0f)
    {
        holdTicks -= 1.0f;
        nameLabel.setAlpha (1.0f);
        valueLabel.setAlpha (1.0f);
    }
    else if (opacity > 0.0f)
    {
        // From 1.0 the steps give 0.67, 0.34, 0.01 and -0.32; the fourth ends the fade, and the
        // tick after it clears the text.
        opacity -= fadeStep;
        nameLabel.setAlpha (opacity);
        valueLabel.setAlpha (opacity);
    }
    else
    {
        nameLabel.setText (juce::String());
        valueLabel.setText (juce::String());
        stopTimer();
    }
}

void StatusBar::resized()
{
    // Two equal lines with a 4 pixel gap: a height of 44 gives lines of 20, the second at 24. An
    // odd remainder stays unused at the bottom.
    const auto lineHeight = (getHeight() - 4) / 2;

    nameLabel.setBounds (0, 0, getWidth(), lineHeight);
    valueLabel.setBounds (0, lineHeight + 4, getWidth(), lineHeight);

    for (auto* label : { &nameLabel, &valueLabel })
    {
        label->setColour (juce::Label::textColourId, juce::Colour (0xff000000));
        label->setFont (statusFont());
    }
}

bool StatusBar::wantsRealtimeNotification() const
{
    return false;
}

void StatusBar::parameterChanged (const Parameter* parameter)
{
    if (parameter == nullptr)
        return;

    gate.runLocked ([this, parameter] { displayParameter (parameter); });
}

void StatusBar::interruptPendingNotification() noexcept
{
    gate.interrupt();
}

} // namespace marovel
