#include "PluginForms.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // JUCE's LV2 hosting also loads ~/.lv2: not the user's, whose installed
    // copy of the plug-in would hide the one under test.
    const auto home = juce::File (BRISVANTOLUMEN_FORMAT_TESTS_HOME);
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    testing::InitGoogleTest (&argc, argv);

    if (testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    juce::ScopedJuceInitialiser_GUI gui;
    formattests::PluginForms forms;
    return RUN_ALL_TESTS();
}
