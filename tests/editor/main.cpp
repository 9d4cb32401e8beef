#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <cstdio>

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

    XSetErrorHandler (nonFatalXError);

    // Some tests run an editor in this process too, on this thread. The
    // module loaded by the host tests has its own, separate copy of JUCE.
    juce::ScopedJuceInitialiser_GUI gui;
    XSetErrorHandler (nonFatalXError);
    return RUN_ALL_TESTS();
}
