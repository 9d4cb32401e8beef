// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Turns SIGINT and SIGTERM into a call on the message thread, so that a
    script or a session manager quits the app as its close button does.

    The handlers only write a byte into a pipe (all that is safe in a signal
    handler); the message loop watches its other end.
*/
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuit);
    ~QuitSignals();

private:
    std::function<void()> quit;
    int pipeEnds[2] { -1, -1 };

    JUCE_DECLARE_NON_COPYABLE (QuitSignals)
};
