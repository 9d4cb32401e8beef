// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Turns SIGINT and SIGTERM into a call on the message thread, so that a
    script or a session manager quits the app as its close button does.

    No thread takes the signals in a handler: a signal landing on JACK's
    process thread would break the wait it makes for each cycle, and the
    server would stall on the app. Every thread blocks them instead, and the
    message loop reads them from a signalfd.
*/
class QuitSignals
{
public:
    /** Blocks SIGINT and SIGTERM on the calling thread, and so on every
        thread it starts from then on. Call it before any other thread starts.
    */
    static void block() noexcept;

    explicit QuitSignals (std::function<void()> onQuit);
    ~QuitSignals();

private:
    std::function<void()> quit;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (QuitSignals)
};
