// SPDX-License-Identifier: GPL-3.0-or-later

#include "PluginForms.h"
#include "tests/support/TestHome.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/XErrors.h"

// Sets the home directory and starts a private X server before JUCE, then runs the tests; listing
// them needs no server. Locals are destroyed in reverse, so the server outlives JUCE and the
// forms.
int main (int argc, char** argv)
{
    testsupport::useHome (BRISVANTOLUMEN_FORMAT_TESTS_HOME);

    testing::InitGoogleTest (&argc, argv);

    if (testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    editor_test::XvfbServer server;

    if (! server.isRunning())
    {
        std::fprintf (stderr, "could not start Xvfb (Debian package xvfb)\n");
        return 1;
    }

    testsupport::makeXErrorsNonFatal();
    juce::ScopedJuceInitialiser_GUI gui;
    // Repeated after JUCE's start because Xlib keeps one error handler per process.
    testsupport::makeXErrorsNonFatal();
    formattests::PluginForms forms;
    return RUN_ALL_TESTS();
}
