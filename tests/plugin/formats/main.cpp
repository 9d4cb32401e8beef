// SPDX-License-Identifier: GPL-3.0-or-later

#include "PluginForms.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

// The copy of lilv inside JUCE's LV2 hosting loses its plug-in classes when a
// world loads a second time and the path option it was given; both are the
// host's, not the plug-in's. Suppress exactly those.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:lilv_world_load_plugin_classes\n"
           "leak:lilv_world_set_option\n";
}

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
