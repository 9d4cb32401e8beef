// SPDX-License-Identifier: GPL-3.0-or-later

#include "PluginForms.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

// The same leaks of the lilv copy inside JUCE's LV2 hosting as in the format tests.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:lilv_world_load_plugin_classes\n"
           "leak:lilv_world_set_option\n";
}

namespace
{
// In a bare Xvfb without a window manager JUCE provokes X errors
// (BadAtom and the like); Xlib's default handler would end the process.
int nonFatalXError (Display*, XErrorEvent*)
{
    return 0;
}
}

int main (int argc, char** argv)
{
    // JUCE's LV2 hosting also loads ~/.lv2: not the user's.
    const auto home = juce::File (BRISVANTOLUMEN_FORMAT_TESTS_HOME);
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    testing::InitGoogleTest (&argc, argv);

    if (testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    editor_test::XvfbServer server;

    if (! server.isRunning())
    {
        std::fprintf (stderr, "could not start Xvfb (Debian package xvfb)\n");
        return 1;
    }

    XSetErrorHandler (nonFatalXError);
    juce::ScopedJuceInitialiser_GUI gui;
    XSetErrorHandler (nonFatalXError);
    formattests::PluginForms forms;
    return RUN_ALL_TESTS();
}
