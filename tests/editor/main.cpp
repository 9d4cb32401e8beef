// SPDX-License-Identifier: GPL-3.0-or-later

#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

#include "tests/support/XErrors.h"

#if defined(__SANITIZE_THREAD__)
// JUCE's Linux VST2 wrapper makes the host's thread the message thread for
// each editor call (setCurrentThreadAsMessageThread writes a plain thread id)
// while any thread asking for the message-manager lock reads that id. The
// race is JUCE's own; suppress exactly it and nothing else. The reading side
// is named too: when the writer's stack has left TSan's history, only the
// reader's names the race.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:juce::MessageManager::setCurrentThreadAsMessageThread\n"
           "race:juce::MessageManager::currentThreadHasLockedMessageManager\n";
}
#endif

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Listing the tests needs no server.
    if (::testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    editor_test::XvfbServer server;

    if (! server.isRunning())
    {
        std::fprintf (stderr, "could not start Xvfb (Debian package xvfb)\n");
        return 1;
    }

    testsupport::makeXErrorsNonFatal();

    // Some tests run an editor in this process too, on this thread. The
    // module loaded by the host tests has its own, separate copy of JUCE.
    juce::ScopedJuceInitialiser_GUI gui;
    testsupport::makeXErrorsNonFatal();
    return RUN_ALL_TESTS();
}
