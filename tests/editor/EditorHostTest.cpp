// SPDX-License-Identifier: GPL-3.0-or-later

#include "Vst2Host.h"
#include "WindowGrab.h"
#include "tests/support/EditorSize.h"
#include "tests/support/Watchdog.h"
#include "plugin/Resources.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using editor_test::meanDifference;
using editor_test::writePng;

// In a bare Xvfb without a window manager, JUCE inside the plug-in provokes
// errors (BadAtom and the like) that Xlib's default handler turns into an
// exit of the whole host. A host must survive them.
std::atomic<int> xErrors { 0 };

int nonFatalXError (Display*, XErrorEvent*)
{
    ++xErrors;
    return 0;
}

/** The host's own connection and a top-level window for the editor. */
class HostWindow
{
public:
    HostWindow (int width, int height)
        : display (XOpenDisplay (nullptr))
    {
        XSetErrorHandler (nonFatalXError);

        if (display == nullptr)
            return;

        const auto screen = DefaultScreen (display);
        window = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0,
                                      (unsigned) width, (unsigned) height, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~HostWindow()
    {
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
    }

    bool isValid() const noexcept { return display != nullptr && window != 0; }
    void* handle() const noexcept { return reinterpret_cast<void*> (window); }

    /** True once the window shows more than one colour within area: the
        editor's window is shown and has painted there. The host window's own
        background is a single colour.
    */
    bool showsPaintIn (juce::Rectangle<int> area) const
    {
        const auto image = grab (area.getRight(), area.getBottom());

        if (! image.isValid())
            return false;

        const auto first = image.getPixelAt (area.getX(), area.getY());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y) != first)
                    return true;

        return false;
    }

    /** What the screen shows in the window, children included. */
    juce::Image grab (int width, int height) const
    {
        return editor_test::grabWindow (display, window, width, height);
    }

    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

private:
    Display* display = nullptr;
    Window window = 0;
};

juce::Image decode (const char* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

struct Knob
{
    const char* name;
    int index;
    juce::Rectangle<int> box;
    bool large;
};

const Knob knobs[] = {
    { "frequency knob", 0, { 119, 11, 113, 113 }, true },
    { "resonance knob", 1, { 17, 33, 66, 66 }, false },
    { "valley size knob", 2, { 269, 33, 66, 66 }, false },
};

const juce::Rectangle<int> statusBox { 24, 155, 150, 30 };
const juce::Rectangle<int> versionBox { 136, 169, 188, 16 };

/** The background with a knob frame drawn unscaled into its box. */
juce::Image expectedWithFrame (const juce::Image& background, const juce::Image& strip, const Knob& knob, int frame)
{
    juce::Image expected = background.createCopy().convertedToFormat (juce::Image::ARGB);
    juce::Graphics g (expected);
    g.reduceClipRegion (knob.box);
    const auto size = strip.getWidth();
    g.drawImageAt (strip.getClippedImage ({ 0, frame * size, size, size }), knob.box.getX(), knob.box.getY());
    return expected;
}

/** Connected runs of ink (8-neighbours) inside the area: at 1:1 each glyph,
    and the dot of an i or j apart from its stem, is one part when text reads
    cleanly. Ink is brighter than 45 %, about halfway between the panel and
    the printed text.
*/
int inkParts (const juce::Image& image, juce::Rectangle<int> area)
{
    const auto isInk = [&] (int x, int y) { return image.getPixelAt (x, y).getBrightness() > 0.45f; };
    std::vector<char> seen ((size_t) (area.getWidth() * area.getHeight()), 0);
    const auto visit = [&] (int x, int y) -> bool {
        if (! area.contains (x, y) || ! isInk (x, y))
            return false;

        auto& seenHere = seen[(size_t) ((y - area.getY()) * area.getWidth() + x - area.getX())];

        if (seenHere)
            return false;

        seenHere = 1;
        return true;
    };

    int parts = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            if (! visit (x, y))
                continue;

            ++parts;
            std::vector<juce::Point<int>> open { { x, y } };

            while (! open.empty())
            {
                const auto p = open.back();
                open.pop_back();

                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (visit (p.x + dx, p.y + dy))
                            open.push_back ({ p.x + dx, p.y + dy });
            }
        }
    }

    return parts;
}

struct Caption
{
    const char* text;
    juce::Rectangle<int> box;
    int parts;
};

// Every text printed on the panel, with a box around it that holds nothing
// else, and how many parts its glyphs make.
const Caption captions[] = {
    { "BRISVANTOLUMEN", { 16, 5, 93, 10 }, 14 },
    { "VALLEY FILTER", { 265, 5, 68, 10 }, 12 },
    { "0.1", { 13, 93, 17, 9 }, 3 },
    { "1.4", { 69, 93, 16, 9 }, 3 },
    { "400 Hz", { 97, 104, 35, 10 }, 5 },
    { "1.4 kHz", { 219, 104, 36, 9 }, 6 },
    { "0 Hz", { 263, 93, 22, 9 }, 3 },
    { "20 kHz", { 312, 93, 34, 9 }, 5 },
    { "Resonance", { 5, 113, 90, 14 }, 9 },
    { "Frequency", { 131, 113, 88, 14 }, 9 },
    { "Valley Size", { 257, 113, 90, 14 }, 11 },
};

//==============================================================================
class EditorHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = vst2::Plugin::load (BRISVANTOLUMEN_MODULE_PATH);
        plugin->open();
        plugin->setSampleRate (44100.0);
        plugin->setBlockSize (512);
    }

    void TearDown() override
    {
        plugin.reset();
    }

    std::unique_ptr<vst2::Plugin> plugin;
};

TEST_F (EditorHostTest, OpensInAnXWindowWithTheLayoutOnScreen)
{
    testsupport::Watchdog watchdog ("opening the editor", 60s);

    const auto rect = plugin->editGetRect();
    ASSERT_TRUE (rect.has_value());
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    ASSERT_EQ (width, testsupport::editorWidth);
    ASSERT_EQ (height, testsupport::editorHeight);

    HostWindow window (width, height);
    ASSERT_TRUE (window.isValid()) << "no X display";
    ASSERT_EQ (plugin->editOpen (window.handle()), 1);
    XSetErrorHandler (nonFatalXError);

    const auto background = decode (Resources::background_png, Resources::background_pngSize);
    const auto largeStrip = decode (Resources::large_knob_png, Resources::large_knob_pngSize);
    const auto smallStrip = decode (Resources::small_knob_png, Resources::small_knob_pngSize);
    ASSERT_TRUE (background.isValid() && largeStrip.isValid() && smallStrip.isValid());

    auto frameOf = [this] (const Knob& knob) { return (int) (plugin->getParameter (knob.index) * 134.0); };

    // Wait until the editor has painted itself: every knob shows its frame.
    juce::Image screen;
    const auto deadline = std::chrono::steady_clock::now() + testsupport::hangLimit();

    for (;;)
    {
        plugin->editIdle();
        std::this_thread::sleep_for (20ms);
        screen = window.grab (width, height);
        ASSERT_TRUE (screen.isValid());

        bool painted = true;

        for (const auto& knob : knobs)
            painted = painted && meanDifference (screen, expectedWithFrame (background, knob.large ? largeStrip : smallStrip, knob, frameOf (knob)), knob.box) < 2.0;

        if (painted || std::chrono::steady_clock::now() > deadline)
            break;
    }

    const juce::File screenshot (EDITOR_SCREENSHOT_PATH);
    ASSERT_TRUE (writePng (screen, screenshot));
    std::printf ("screenshot: %s\n", screenshot.getFullPathName().toRawUTF8());

    // The printed texts as the screen shows them, 1:1 and enlarged for a look.
    const auto captionStrip = screen.getClippedImage ({ 0, 0, width, 128 }).createCopy();
    const auto captionFile = screenshot.getSiblingFile ("editor_captions.png");
    ASSERT_TRUE (writePng (captionStrip, captionFile));
    ASSERT_TRUE (writePng (captionStrip.rescaled (width * 4, 128 * 4, juce::Graphics::lowResamplingQuality),
                           screenshot.getSiblingFile ("editor_captions_x4.png")));
    std::printf ("captions at 1:1: %s\n", captionFile.getFullPathName().toRawUTF8());

    for (const auto& caption : captions)
        EXPECT_EQ (inkParts (captionStrip, caption.box), caption.parts) << caption.text << " at " << caption.box.toString();

    // Each knob shows the frame of its parameter's value, and not its neighbours.
    for (const auto& knob : knobs)
    {
        const auto& strip = knob.large ? largeStrip : smallStrip;
        const auto frame = frameOf (knob);
        const auto match = meanDifference (screen, expectedWithFrame (background, strip, knob, frame), knob.box);

        EXPECT_LT (match, 2.0) << knob.name << " frame " << frame;

        for (auto other : { frame - 4, frame + 4 })
        {
            if (other >= 0 && other < 135)
            {
                EXPECT_GT (meanDifference (screen, expectedWithFrame (background, strip, knob, other), knob.box), match + 0.5)
                    << knob.name << " against frame " << other;
            }
        }
    }

    // The rest of the panel outside the controls is the background.
    for (const auto& point : { juce::Point<int> (2, 2), juce::Point<int> (100, 140), juce::Point<int> (348, 140) })
        EXPECT_LT (meanDifference (screen, background, { point.x, point.y, 1, 1 }), 3.0) << point.toString();

    // Ink: pixels well away from the background.
    auto isInk = [&] (int x, int y) {
        const auto p = screen.getPixelAt (x, y), q = background.getPixelAt (x, y);
        return std::abs (p.getBrightness() - q.getBrightness()) > 0.25f;
    };

    // The idle status bar shows nothing where the version label does not lie.
    int statusInk = 0;

    for (int y = statusBox.getY(); y < statusBox.getBottom(); ++y)
        for (int x = statusBox.getX(); x < versionBox.getX(); ++x)
            statusInk += isInk (x, y) ? 1 : 0;

    EXPECT_EQ (statusInk, 0);

    // The version text is right-aligned in its box, inside the display strip.
    int left = -1, right = -1, top = -1, bottom = -1;

    for (int y = versionBox.getY(); y < versionBox.getBottom(); ++y)
    {
        for (int x = versionBox.getX(); x < versionBox.getRight(); ++x)
        {
            if (isInk (x, y))
            {
                left = left < 0 ? x : std::min (left, x);
                right = std::max (right, x);
                top = top < 0 ? y : std::min (top, y);
                bottom = std::max (bottom, y);
            }
        }
    }

    ASSERT_GE (right, 0) << "no version text on screen";
    EXPECT_GE (right, versionBox.getRight() - 10);
    EXPECT_GT (left, versionBox.getX());
    EXPECT_GT (bottom - top, 5);

    // Nothing drawn to the right of the label's box on the strip.
    for (int y = versionBox.getY(); y < versionBox.getBottom(); ++y)
        for (int x = versionBox.getRight(); x < width; ++x)
            EXPECT_FALSE (isInk (x, y)) << x << ", " << y;

    plugin->editClose();
}

// Some VST2 hosts send a content scale through a vendor-specific call that
// JUCE's wrapper passes on; VST2 hosts size the window from effEditGetRect,
// so the VST2 form stays at its own size and draws its 1x artwork.
TEST_F (EditorHostTest, StaysAtItsSizeWhenAVst2HostAsksForAScale)
{
    testsupport::Watchdog watchdog ("content scale through the VST2 form", 60s);

    const auto askForScale = [this] (float scale) {
        const auto fourCC = [] (const char* c) { return (int32_t) ((uint32_t) c[0] << 24 | (uint32_t) c[1] << 16 | (uint32_t) c[2] << 8 | (uint32_t) c[3]); };
        plugin->dispatch (vst2::effVendorSpecific, fourCC ("PreS"), fourCC ("AeCs"), nullptr, scale);
    };

    const auto sizeOf = [this] {
        const auto rect = plugin->editGetRect();
        return rect.has_value() ? juce::Point<int> (rect->right - rect->left, rect->bottom - rect->top) : juce::Point<int>();
    };

    askForScale (2.0f);
    EXPECT_EQ (sizeOf(), juce::Point<int> (testsupport::editorWidth, testsupport::editorHeight)) << "before opening";

    HostWindow window (testsupport::editorWidth * 2, testsupport::editorHeight * 2);
    ASSERT_TRUE (window.isValid()) << "no X display";
    ASSERT_EQ (plugin->editOpen (window.handle()), 1);
    XSetErrorHandler (nonFatalXError);

    askForScale (1.5f);
    plugin->editIdle();
    EXPECT_EQ (sizeOf(), juce::Point<int> (testsupport::editorWidth, testsupport::editorHeight)) << "while open";

    // The knob keeps its 1x frame at its 1x box.
    const auto background = decode (Resources::background_png, Resources::background_pngSize);
    const auto largeStrip = decode (Resources::large_knob_png, Resources::large_knob_pngSize);
    const auto expected = expectedWithFrame (background, largeStrip, knobs[0], (int) (plugin->getParameter (0) * 134.0));
    double difference = 255.0;

    for (const auto hang = std::chrono::steady_clock::now() + testsupport::hangLimit();
         difference >= 2.0 && std::chrono::steady_clock::now() < hang;)
    {
        plugin->editIdle();
        std::this_thread::sleep_for (20ms);
        difference = meanDifference (window.grab (testsupport::editorWidth, testsupport::editorHeight), expected, knobs[0].box);
    }

    EXPECT_LT (difference, 2.0);
    plugin->editClose();
}

/** Moves the real pointer and presses its button, as a user's hand does. */
class FakeMouse
{
public:
    FakeMouse() : display (XOpenDisplay (nullptr)) {}
    ~FakeMouse()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isValid() const noexcept
    {
        int event, error, major, minor;
        return display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
    }

    void moveTo (int x, int y)
    {
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        XFlush (display);
    }
    void button (bool down)
    {
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        XFlush (display);
    }

    FakeMouse (const FakeMouse&) = delete;
    FakeMouse& operator= (const FakeMouse&) = delete;

private:
    Display* display = nullptr;
};

std::string describe (const std::vector<vst2::CallbackLog::Call>& calls)
{
    std::ostringstream text;

    for (const auto& c : calls)
        text << " (" << c.opcode << ", " << c.index << ", " << c.opt << ")";

    return text.str();
}

// A user's drag on a knob is a host gesture: begin, the values, end, all for
// the knob's parameter, so that the host shows, records and saves them; then
// the update-display notice, so that it marks its project modified. The
// host's own changes, which the knobs follow, send nothing back.
TEST_F (EditorHostTest, DraggingAKnobIsAHostGesture)
{
    // Two minutes: under ThreadSanitizer on a busy machine one minute,
    // stretched to five, was once not enough.
    testsupport::Watchdog watchdog ("dragging a knob", std::chrono::minutes (2));
    watchdog.at ("opening the editor");

    HostWindow window (testsupport::editorWidth, testsupport::editorHeight);
    FakeMouse mouse;
    ASSERT_TRUE (window.isValid()) << "no X display";
    ASSERT_TRUE (mouse.isValid()) << "no XTEST extension";
    ASSERT_EQ (plugin->editOpen (window.handle()), 1);
    XSetErrorHandler (nonFatalXError);

    auto idleFor = [this] (std::chrono::milliseconds time) {
        for (const auto end = std::chrono::steady_clock::now() + time; std::chrono::steady_clock::now() < end;)
        {
            plugin->editIdle();
            std::this_thread::sleep_for (5ms);
        }
    };

    auto callsSince = [this] (size_t first) {
        const auto all = plugin->callbacks().calls();
        return std::vector<vst2::CallbackLog::Call> (all.begin() + (std::ptrdiff_t) std::min (first, all.size()), all.end());
    };

    auto countOf = [] (const std::vector<vst2::CallbackLog::Call>& calls, int32_t opcode) {
        return std::count_if (calls.begin(), calls.end(), [opcode] (const auto& c) { return c.opcode == opcode; });
    };

    idleFor (300ms);

    // The host's changes first: the knobs move, the host hears nothing.
    auto first = plugin->callbacks().calls().size();
    plugin->setParameter (1, 0.75f);
    plugin->setParameter (2, 0.25f);
    idleFor (300ms);
    auto calls = callsSince (first);

    for (const auto opcode : { vst2::audioMasterUpdateDisplay, vst2::audioMasterAutomate,
                               vst2::audioMasterBeginEdit, vst2::audioMasterEndEdit })
        EXPECT_EQ (countOf (calls, opcode), 0) << "opcode " << opcode << " for a host change:" << describe (calls);

    // A press that comes before the editor's window is shown goes to the
    // host's window and starts no drag; a busy machine shows it late. Once
    // the knob is painted the editor has also seen its window's set-up.
    watchdog.at ("waiting for the editor to show its Frequency knob");

    while (! window.showsPaintIn ({ 150, 42, 50, 50 }))
        idleFor (20ms);

    // Up from the Frequency knob's centre (the window sits at the top left of the screen).
    watchdog.at ("dragging");
    first = plugin->callbacks().calls().size();
    mouse.moveTo (175, 67);
    idleFor (50ms);
    mouse.button (true);
    idleFor (50ms);

    for (int y = 62; y >= 22; y -= 5)
    {
        mouse.moveTo (175, y);
        idleFor (20ms);
    }

    mouse.button (false);

    // The gesture's end and the notice after it come once the editor has seen the release.
    do
    {
        idleFor (20ms);
        calls = callsSince (first);
        watchdog.at (countOf (calls, vst2::audioMasterBeginEdit) == 0 ? "waiting for the gesture: no begin heard"
                                                                      : "waiting for the gesture's end and the notice");
    } while (countOf (calls, vst2::audioMasterEndEdit) == 0 || countOf (calls, vst2::audioMasterUpdateDisplay) == 0);

    watchdog.at (nullptr);

    const auto dragged = plugin->getParameter (0);
    ASSERT_GT (dragged, 0.05f) << "the drag did not move the knob";
    EXPECT_GE (countOf (calls, vst2::audioMasterUpdateDisplay), 1) << describe (calls);

    // The gesture's calls in the order the host heard them.
    std::vector<vst2::CallbackLog::Call> gesture;

    for (const auto& c : calls)
        if (c.opcode == vst2::audioMasterBeginEdit || c.opcode == vst2::audioMasterAutomate || c.opcode == vst2::audioMasterEndEdit)
            gesture.push_back (c);

    ASSERT_GE (gesture.size(), 3u) << describe (calls);
    EXPECT_EQ (gesture.front().opcode, vst2::audioMasterBeginEdit) << describe (gesture);
    EXPECT_EQ (gesture.back().opcode, vst2::audioMasterEndEdit) << describe (gesture);

    for (size_t i = 1; i + 1 < gesture.size(); ++i)
        EXPECT_EQ (gesture[i].opcode, vst2::audioMasterAutomate) << "call " << i << ":" << describe (gesture);

    for (const auto& c : gesture)
        EXPECT_EQ (c.index, 0) << describe (gesture);

    EXPECT_EQ (gesture[gesture.size() - 2].opt, dragged) << "the last value the host heard is not the one it reads";

    // Nothing the host does not know the number of.
    for (const auto& c : calls)
        EXPECT_LT (c.opcode, vst2::CallbackLog::maxOpcode) << describe (calls);

    watchdog.at ("closing the editor");
    plugin->editClose();
}

// Open and close the editor 100 times while one thread automates every
// parameter through the host as fast as it can and another saves and
// restores the state. Afterwards the plug-in still answers, and a closed
// editor's controls are never called (a sanitizer build catches that).
TEST_F (EditorHostTest, OpenAndCloseUnderAutomationAndStateRestores)
{
    testsupport::Watchdog watchdog ("editor stress through the host", 600s);

    HostWindow window (testsupport::editorWidth, testsupport::editorHeight);
    ASSERT_TRUE (window.isValid()) << "no X display";

    std::atomic<bool> running { true };
    std::atomic<long> automated { 0 }, restored { 0 };

    std::thread automation ([&] {
        for (int i = 0; running.load(); ++i, ++automated)
            plugin->setParameter (i % 4, (float) (i % 101) / 100.0f);
    });

    std::thread state ([&] {
        while (running.load())
        {
            const auto chunk = plugin->getChunk();
            plugin->setChunk (chunk);
            ++restored;
        }
    });

    for (int round = 0; round < 100; ++round)
    {
        ASSERT_EQ (plugin->editOpen (window.handle()), 1) << "round " << round;
        XSetErrorHandler (nonFatalXError);

        if (round % 4 == 0)
            plugin->editIdle();

        plugin->editClose();
    }

    running = false;
    automation.join();
    state.join();

    EXPECT_GT (automated.load(), 0);
    EXPECT_GT (restored.load(), 0);

    // With the editor closed, changes still flow and nothing stale is called.
    for (int i = 0; i < 200; ++i)
        plugin->setParameter (i % 3, (float) (i % 11) / 10.0f);

    std::this_thread::sleep_for (50ms);
    plugin->setParameter (0, 0.25f);
    EXPECT_NEAR (plugin->getParameter (0), 0.25f, 1e-6f);
}

} // namespace
