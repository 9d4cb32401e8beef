// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include "parameters/ConcurrentParameterSet.h"
#include "parameters/FloatParameter.h"
#include "parameters/FrequencyParameter.h"
#include "parameters/ParameterObserver.h"
#include "parameters/StringParameter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace controls_test
{

/** The plug-in's four parameters in a set of their own, in immediate dispatch. */
struct TestParameters
{
    TestParameters()
    {
        frequency = set.add (new marovel::FrequencyParameter ("Frequency", 400.0, 1400.0, 1000.0));
        resonance = set.add (new marovel::FloatParameter ("Resonance", 0.1, 1.4142135, 1.0));
        valleySize = set.add (new marovel::FloatParameter ("Valley Size", 0.0, 100.0, 0.0));
        version = set.add (new marovel::StringParameter ("Version", "Brisvantolumen version 2.0.0"));
        set.beginImmediateDispatch();
    }

    marovel::ConcurrentParameterSet set;
    marovel::Parameter* frequency = nullptr;
    marovel::Parameter* resonance = nullptr;
    marovel::Parameter* valleySize = nullptr;
    marovel::Parameter* version = nullptr;
};

/** Counts the notifications of one stage. */
class CountingObserver : public marovel::ParameterObserver
{
public:
    explicit CountingObserver (bool realtimeStage) : realtime (realtimeStage) {}

    bool wantsRealtimeNotification() const override { return realtime; }
    void parameterChanged (const marovel::Parameter*) override { ++calls; }

    std::atomic<int> calls { 0 };

private:
    const bool realtime;
};

/** Runs the message loop for a while. */
inline void pumpMessages (std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;

    while (std::chrono::steady_clock::now() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::microseconds (200));
}

using testsupport::pumpUntil;

/** Width in pixels of a text in a font; zero means no font was found. */
inline float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

} // namespace controls_test
