// SPDX-License-Identifier: GPL-3.0-or-later

// The standalone app's window on a desktop at 200 %: JUCE's standalone
// window and holder, as the app makes them, on an X server of the test's
// own whose desktop says 200 % (GNOME's scaling factor, through a settings
// file under the build folder, and 192 dpi for where no GNOME settings tool
// is installed). The editor in it must show the artwork drawn at twice the
// pixels, not the 1x artwork enlarged.

#include "tests/editor/PanelCheck.h"
#include "tests/editor/WindowGrab.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TestHome.h"

#include "controls/ImageKnob.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Xvfb at 192 dpi on one display; its number once it is ready, or empty
// when it could not take that display.
std::string startXvfbOn (int number, pid_t& pid)
{
    int fds[2];

    if (pipe (fds) != 0)
        return {};

    const auto display = ":" + std::to_string (number);
    pid = fork();

    if (pid == 0)
    {
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        close (fds[0]);
        const auto fd = std::to_string (fds[1]);
        execlp ("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-dpi", "192", "-screen", "0", "1600x1200x24",
                "-nolisten", "tcp", "-noreset", (char*) nullptr);
        _exit (127);
    }

    close (fds[1]);
    std::string written;
    pollfd readable { fds[0], POLLIN, 0 };

    while (pid > 0 && poll (&readable, 1, 60000) > 0)
    {
        char c = 0;

        if (read (fds[0], &c, 1) != 1 || c == '\n')
            break;

        written += c;
    }

    close (fds[0]);

    if (written.empty() && pid > 0)
    {
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
        pid = -1;
    }

    return written;
}

// Well away from :0, where JUCE in tests running meanwhile without DISPLAY
// would connect and then lose this server when it stops, on the standalone
// tests' own numbers (see tests/editor/XvfbServer.cpp).
std::string startXvfb (pid_t& pid)
{
    const auto first = 500 + int (getpid() % 200);

    for (int number = first; number < first + 40; ++number)
        if (auto written = startXvfbOn (number, pid); ! written.empty())
            return written;

    return {};
}

juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}

std::array<int, 3> framesShown (juce::Component& editor)
{
    std::array<int, 3> shown {};

    for (int i = 0; i < 3; ++i)
    {
        auto& knob = dynamic_cast<marovel::ImageKnob&> (*editor.getChildComponent (i));
        shown[(size_t) i] = knob.frameIndexFor (knob.getValue());
    }

    return shown;
}
}

TEST (StandaloneScale, TheWindowOnADesktopAt200PercentShowsTheArtworkAtTwiceThePixels)
{
    ASSERT_EQ (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->scale, 2.0);

    juce::PropertySet settings;
    juce::StandaloneFilterWindow window (JucePlugin_Name, juce::Colours::black, &settings, false);
    window.setVisible (true);

    auto* editor = window.getAudioProcessor()->getActiveEditor();
    ASSERT_NE (editor, nullptr);

    const auto scale = (float) window.getPeer()->getPlatformScaleFactor();
    ASSERT_EQ (scale, 2.0f);

    // The panel's place in the window, in the window's pixels.
    const auto panel = (window.getLocalArea (editor, editor->getLocalBounds()).toFloat() * scale).toNearestInt();
    const editor_test::PanelCheck check (juce::File (BRISVANTOLUMEN_RESOURCES), scale, framesShown (*editor));

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    juce::Image screen;

    // Painting is asynchronous.
    testsupport::pumpUntil (
        [&] {
            const auto grab = editor_test::grabWindow (display, (unsigned long) window.getPeer()->getNativeHandle(),
                                                       juce::roundToInt ((float) window.getWidth() * scale),
                                                       juce::roundToInt ((float) window.getHeight() * scale));
            screen = grab.isValid() && grab.getBounds().contains (panel) ? grab.getClippedImage (panel).createCopy() : juce::Image();
            return check.matches (screen);
        },
        std::chrono::seconds (60));

    XCloseDisplay (display);
    editor_test::writePng (screen, juce::File (STANDALONE_SCREENSHOT));
    check.expectOn (screen);
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    if (testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    // The desktop's scale as GNOME keeps it, in a settings file of the test's.
    const auto home = juce::File (STANDALONE_SCALE_HOME);
    home.deleteRecursively();
    testsupport::useHome (home.getFullPathName().toRawUTF8());
    const auto config = home.getChildFile ("config");
    config.getChildFile ("glib-2.0/settings").createDirectory();
    config.getChildFile ("glib-2.0/settings/keyfile").replaceWithText ("[org/gnome/desktop/interface]\nscaling-factor=2\n");
    setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    setenv ("GSETTINGS_BACKEND", "keyfile", 1);
    // No JACK server of anyone's: the window needs no audio.
    setenv ("JACK_DEFAULT_SERVER", "brisvantolumen-none", 1);

    pid_t xvfb = -1;
    const auto number = startXvfb (xvfb);

    if (number.empty())
    {
        std::fprintf (stderr, "Xvfb did not start\n");
        return 1;
    }

    setenv ("DISPLAY", (":" + number).c_str(), 1);

    // JUCE reads each screen's scale only where a window manager has
    // published the desktop's work area; there is none here, so the test does.
    if (auto* display = XOpenDisplay (nullptr))
    {
        const long workArea[] = { 0, 0, 1600, 1200 };
        XChangeProperty (display, DefaultRootWindow (display), XInternAtom (display, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                         PropModeReplace, reinterpret_cast<const unsigned char*> (workArea), 4);
        XCloseDisplay (display);
    }

    // JUCE follows the desktop's scale in standalone apps only, which it
    // tells by their having an application to create: so does this program.
    juce::JUCEApplicationBase::createInstance = noApplication;
    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI gui;
        result = RUN_ALL_TESTS();
    }

    kill (xvfb, SIGTERM);
    waitpid (xvfb, nullptr, 0);
    return result;
}
