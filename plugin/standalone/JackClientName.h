// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

/** The name JUCE's JACK device opens its client under. JUCE takes it from
    JUCE_JACK_CLIENT_NAME, which this app's copy of JUCE's audio device code
    is compiled to read from here, so that it can be chosen at run time.
*/
struct JackClientName
{
    /** Chooses wanted, or wanted-2, wanted-3... if a client of the JACK
        server already has it, so that the app knows its ports' names.
        Call it before the audio device opens.
    */
    static void choose (const char* wanted);

    /** The chosen name; the plug-in's name until choose() is called. */
    static const char* get() noexcept;
};
