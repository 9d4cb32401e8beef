// SPDX-License-Identifier: GPL-3.0-or-later

// The editor of Brisvantolumen.dll in a host window, as a Windows host opens
// it: needs a display (tools/windows/test-dll runs it under Xvfb) and leaves
// a screenshot of the panel in the build folder.

#include "ModulePath.h"
#include "Vst2Host.h"
#include "tests/support/EditorSize.h"

#include "HostWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <set>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace
{
using moduletests::modulePath;
using windowstests::capture;
using windowstests::HostWindow;

using testsupport::editorHeight;
using testsupport::editorWidth;

// Runs the host's side of the message loop for a while, idling the editor.
void pumpMessages (vst2::Plugin& plugin, DWORD milliseconds)
{
    windowstests::pumpMessages (milliseconds, [&plugin] { plugin.editIdle(); });
}

bool writeBmp (const char* path, const std::vector<uint32_t>& pixels, int width, int height)
{
    BITMAPFILEHEADER file {};
    BITMAPINFOHEADER header {};
    header.biSize = sizeof (header);
    header.biWidth = width;
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    const auto dataSize = (DWORD) (pixels.size() * sizeof (uint32_t));
    file.bfType = 0x4d42;
    file.bfOffBits = sizeof (file) + sizeof (header);
    file.bfSize = file.bfOffBits + dataSize;

    FILE* out = std::fopen (path, "wb");
    if (out == nullptr)
        return false;

    const bool written = std::fwrite (&file, sizeof (file), 1, out) == 1
                         && std::fwrite (&header, sizeof (header), 1, out) == 1
                         && std::fwrite (pixels.data(), dataSize, 1, out) == 1;
    return std::fclose (out) == 0 && written;
}

TEST (Editor, OpensInAHostWindow)
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no display (tools/windows/test-dll runs this under Xvfb)";

    auto plugin = vst2::Plugin::load (modulePath());
    plugin->open();

    const auto rect = plugin->editGetRect();
    ASSERT_TRUE (rect.has_value());
    EXPECT_EQ (rect->right - rect->left, editorWidth);
    EXPECT_EQ (rect->bottom - rect->top, editorHeight);

    HostWindow window (editorWidth, editorHeight);
    ASSERT_NE (window.handle, nullptr);

    EXPECT_EQ (plugin->editOpen (window.handle), 1);
    pumpMessages (*plugin, 1500);

    const auto afterOpen = plugin->editGetRect();
    ASSERT_TRUE (afterOpen.has_value());
    EXPECT_EQ (afterOpen->right - afterOpen->left, editorWidth);
    EXPECT_EQ (afterOpen->bottom - afterOpen->top, editorHeight);

    const auto pixels = capture (window.handle, editorWidth, editorHeight);
    ASSERT_EQ (pixels.size(), (size_t) (editorWidth * editorHeight));

    // The background picture and the knobs: many colours, not a blank panel.
    const std::set<uint32_t> colours (pixels.begin(), pixels.end());
    EXPECT_GT (colours.size(), 50u);

    EXPECT_TRUE (writeBmp (BRISVANTOLUMEN_EDITOR_SCREENSHOT, pixels, editorWidth, editorHeight))
        << BRISVANTOLUMEN_EDITOR_SCREENSHOT;

    // A host change reaches the open editor through the dispatcher thread,
    // which takes JUCE's message-thread lock while the host's loop runs:
    // the knob turns and the status bar shows the change. JUCE paints
    // such changes on the display's vertical blank, which Wine does not
    // report, so the window is redrawn here as an expose would.
    plugin->setParameter (0, 1.0f);
    pumpMessages (*plugin, 500);
    RedrawWindow (window.handle, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    pumpMessages (*plugin, 200);

    const auto afterChange = capture (window.handle, editorWidth, editorHeight);
    ASSERT_EQ (afterChange.size(), pixels.size());
    const auto changed = std::inner_product (pixels.begin(), pixels.end(), afterChange.begin(), size_t { 0 },
                                             std::plus<>(), std::not_equal_to<>());
    EXPECT_GT (changed, 200u) << "the editor did not show the host's change";

    plugin->editClose();
    pumpMessages (*plugin, 100);
}
}
