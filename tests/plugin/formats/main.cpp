// SPDX-License-Identifier: GPL-3.0-or-later

#include "PluginForms.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

// Runs the tests with JUCE initialised before the hosting object and shut down after it; listing
// tests returns before either is built.
int main (int argc, char** argv)
{
    testsupport::useHome (BRISVANTOLUMEN_FORMAT_TESTS_HOME);

    testing::InitGoogleTest (&argc, argv);

    if (testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    juce::ScopedJuceInitialiser_GUI gui;
    formattests::PluginForms forms;
    return RUN_ALL_TESTS();
}
