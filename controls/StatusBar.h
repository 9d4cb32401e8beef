// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "controls/EllipsizedLabel.h"
#include "controls/PluginParameterComponent.h"

namespace marovel
{

/** A two-line read-out of the parameter last changed or hovered over: its
    name above, its display text below. The lines stay for 50 timer ticks,
    fade out over the next four and are cleared on the 55th.

    Reached from the dispatcher thread like the bound controls, and shares
    their interruptible message-thread lock (see PluginParameterComponent.h).
*/
class StatusBar : public juce::Component,
                  public juce::Timer,
                  public ParameterObserver,
                  public InterruptibleObserver
{
public:
    explicit StatusBar (ConcurrentParameterSet& parameters);

    ~StatusBar() override;

    /** Becomes the status observer of every bound control of the set, and
        an observer of their parameters, once per control.
    */
    virtual void subscribeToParameters();

    /** Stops observing the named parameter, if the set holds it. */
    virtual void unsubscribeFromParameter (const std::string& name);

    /** Shows a parameter and restarts the hold. */
    virtual void displayParameter (const Parameter* parameter);

    void resized() override;
    void timerCallback() override;

    bool wantsRealtimeNotification() const override;
    void parameterChanged (const Parameter* parameter) override;
    void interruptPendingNotification() noexcept override;

    const EllipsizedLabel& getNameLabel() const noexcept { return nameLabel; }
    const EllipsizedLabel& getValueLabel() const noexcept { return valueLabel; }

    static constexpr int tickIntervalMs = 33;
    static constexpr float holdTickCount = 50.0f;
    static constexpr float fadeStep = 0.33f;

private:
    void unbind() noexcept;

    EllipsizedLabel nameLabel;
    EllipsizedLabel valueLabel;
    ConcurrentParameterSet& parameters;
    float opacity = 1.0f;
    float holdTicks = 0.0f;

    MessageThreadGate gate;
    bool bound = true;

    JUCE_DECLARE_NON_COPYABLE (StatusBar)
};

} // namespace marovel
