// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <juce_core/juce_core.h>

/** Connects the app's JACK ports (those that JUCE's JACK device registers
    as in_N and out_N under JackClientName) to the ports named on the command
    line, through a short-lived client of its own.
*/
struct JackConnections
{
    /** Connects inputs[i] to in_(i+1) and out_(i+1) to outputs[i], each in
        place of the port's other connections (made first, dropped after, so
        that a port never goes unconnected in between). Message thread.

        Returns one line per connection made in `made` and why a connection
        could not be made, or an empty string when all were.
    */
    static juce::String connect (const juce::StringArray& inputs, const juce::StringArray& outputs, juce::StringArray& made);
};
