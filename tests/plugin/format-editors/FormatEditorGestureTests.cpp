// SPDX-License-Identifier: GPL-3.0-or-later

// A drag in the VST3 form's editor, in JUCE's own hosting, on the private X
// server: the host hears a gesture (beginEdit, performEdit with each value,
// endEdit) for the knob's parameter, and nothing for a change it makes itself.

#include "tests/support/Watchdog.h"
#include "PluginForms.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace formattests
{

namespace
{
    bool pumpUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    void pumpFor (std::chrono::milliseconds time)
    {
        pumpUntil ([] { return false; }, time);
    }

    /** What the host hears of one parameter, in order. */
    class Heard : public juce::AudioProcessorParameter::Listener
    {
    public:
        struct Call
        {
            char kind; // 'b'egin, 'v'alue, 'e'nd
            float value;
        };

        void parameterValueChanged (int, float newValue) override { add ({ 'v', newValue }); }
        void parameterGestureChanged (int, bool starting) override { add ({ starting ? 'b' : 'e', 0.0f }); }

        std::vector<Call> calls() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return list;
        }

        static std::string describe (const std::vector<Call>& calls)
        {
            std::ostringstream text;

            for (const auto& c : calls)
                text << " " << c.kind << (c.kind == 'v' ? std::to_string (c.value) : std::string());

            return text.str();
        }

    private:
        void add (Call call)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            list.push_back (call);
        }

        mutable std::mutex mutex;
        std::vector<Call> list;
    };
}

TEST (FormatEditorGesture, AVst3DragIsAHostGesture)
{
    auto instance = PluginForms::get().load (Form::vst3);
    auto* frequency = parameterNamed (*instance, "Frequency");
    ASSERT_NE (frequency, nullptr);

    Heard heard;
    frequency->addListener (&heard);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditor());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpFor (std::chrono::milliseconds (500));

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    int event, error, major, minor;
    ASSERT_TRUE (XTestQueryExtension (display, &event, &error, &major, &minor)) << "no XTEST extension";

    // The host's own change, which the knob follows: it hears nothing back.
    frequency->setValue (0.25f);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    block.clear();
    instance->processBlock (block, midi);
    pumpFor (std::chrono::milliseconds (300));
    EXPECT_TRUE (heard.calls().empty()) << Heard::describe (heard.calls());

    // Up from the Frequency knob's centre.
    const auto origin = editor->getScreenPosition();
    const auto move = [&] (int x, int y) {
        XTestFakeMotionEvent (display, -1, origin.x + x, origin.y + y, CurrentTime);
        XFlush (display);
        pumpFor (std::chrono::milliseconds (20));
    };

    move (175, 67);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XFlush (display);
    pumpFor (std::chrono::milliseconds (50));

    for (int y = 62; y >= 22; y -= 5)
        move (175, y);

    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XFlush (display);

    ASSERT_TRUE (pumpUntil ([&] { const auto c = heard.calls(); return ! c.empty() && c.back().kind == 'e'; }, testsupport::hangLimit()))
        << "no gesture end:" << Heard::describe (heard.calls());

    const auto calls = heard.calls();
    ASSERT_GE (calls.size(), 3u) << Heard::describe (calls);
    EXPECT_EQ (calls.front().kind, 'b') << Heard::describe (calls);

    for (size_t i = 1; i + 1 < calls.size(); ++i)
        EXPECT_EQ (calls[i].kind, 'v') << "call " << i << ":" << Heard::describe (calls);

    // Up from wherever the knob stood: on a loaded machine the host's 0.25
    // may reach it only after the drag began.
    EXPECT_GT (calls[calls.size() - 2].value, 0.05f) << "the drag did not move the knob up";

    if (calls.size() > 3)
    {
        EXPECT_GT (calls[calls.size() - 2].value, calls[1].value) << "the drag did not move the knob up:" << Heard::describe (calls);
    }
    EXPECT_EQ (calls[calls.size() - 2].value, frequency->getValue()) << "the last value heard is not the one the host holds";

    frequency->removeListener (&heard);
    XCloseDisplay (display);
    editor = nullptr;
}

} // namespace formattests
