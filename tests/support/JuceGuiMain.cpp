// SPDX-License-Identifier: GPL-3.0-or-later

// The main() of test programs whose code needs JUCE's GUI side (components,
// fonts, the image cache): initialised once for the whole run, on this
// thread, which becomes the message thread.

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
