// SPDX-License-Identifier: GPL-3.0-or-later

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Stays in scope until RUN_ALL_TESTS returns, so JUCE shuts down after the tests.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
