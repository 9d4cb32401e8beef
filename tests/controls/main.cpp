// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

// Components, fonts and the image cache need JUCE's GUI side: initialise it
// once for the whole run, on this thread, which becomes the message thread.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
