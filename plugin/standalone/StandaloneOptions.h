// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <juce_core/juce_core.h>

/** What the standalone app was asked for on its command line. */
struct StandaloneOptions
{
    bool help = false;
    juce::String error; // why the arguments were refused; empty when they were not
    juce::File stateIn; // a state chunk to load at start
    juce::File stateOut; // where to write the state chunk on quitting
    juce::StringArray inputs; // JACK ports for in_1, in_2, ...
    juce::StringArray outputs; // JACK ports for out_1, out_2, ...
    juce::String name = JucePlugin_Name; // the JACK client's

    /** Reads the arguments after the program's name; relative paths are
        taken from the working folder.
    */
    static StandaloneOptions parse (const juce::StringArray& arguments);

    /** The --help text. */
    static juce::String usage();
};
