// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/** Lets the message thread that JUCE's Linux plug-in wrappers run for
    themselves sleep while nothing is to be done, instead of looking for work
    every millisecond.

    That thread dispatches what JUCE's event loop finds ready and, finding
    nothing, sleeps for 1 ms and looks again: about a thousand wake-ups a
    second for a plug-in that does nothing. This object registers a file
    descriptor of its own with that event loop and keeps it ready; the thread
    calls it each time round, and it waits there, in poll(), on every other
    descriptor of the loop (JUCE's message queue, which carries messages,
    timers and lock requests, and the X display) until one of them is ready or
    the thread is asked to stop. Nothing of JUCE is changed: this uses JUCE's
    own event-loop registration.

    When the host drives the loop itself (effEditIdle while an editor is open)
    the callback runs on the host's thread, where it must not wait; it then
    steps aside until JUCE's thread runs the loop again.

    Instances share one state (juce::SharedResourcePointer); only the plug-in
    module's processors create it. On other systems it does nothing.
*/
class QuietMessageThread
{
public:
    QuietMessageThread();
    ~QuietMessageThread();

    struct State;

private:
    std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (QuietMessageThread)
};
