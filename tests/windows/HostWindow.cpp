// SPDX-License-Identifier: GPL-3.0-or-later

#include "HostWindow.h"

namespace windowstests
{

namespace
{
    // Gives tests a real top-level window, a message loop and a way to read back what is on
    // screen. The constructor and setClientSize both size the window through frameFor, which turns
    // a client size into the outer frame. pumpUntil repeats short runs of pumpMessages until its
    // condition holds, so windows of the calling thread get their messages meanwhile. capture
    // copies the screen where the client area lies.
    RECT frameFor (int clientWidth, int clientHeight)
    {
        RECT frame { 0, 0, clientWidth, clientHeight };
        // The rectangle grows outward, so left can go negative: with 8-pixel sides, 0 .. 800
        // becomes -8 .. 808, a width of 816. The style must match the one the window is created
        // with.
        AdjustWindowRect (&frame, WS_OVERLAPPEDWINDOW, FALSE);
        return frame;
    }
}

HostWindow::HostWindow (int clientWidth, int clientHeight)
{
    WNDCLASSA windowClass {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA (nullptr);
    windowClass.lpszClassName = "BrisvantolumenTestHost";
    windowClass.hbrBackground = (HBRUSH) GetStockObject (BLACK_BRUSH);
    // For a second window this fails as the name is taken, and the class already registered
    // serves.
    RegisterClassA (&windowClass);

    const auto frame = frameFor (clientWidth, clientHeight);
    // WS_CLIPCHILDREN keeps the black background from being painted over child windows.
    handle = CreateWindowExA (0, windowClass.lpszClassName, "Brisvantolumen", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              40, 40, frame.right - frame.left, frame.bottom - frame.top,
                              nullptr, nullptr, windowClass.hInstance, nullptr);
    if (handle != nullptr)
    {
        ShowWindow (handle, SW_SHOWNORMAL);
        UpdateWindow (handle);
    }
}

HostWindow::~HostWindow()
{
    if (handle != nullptr)
        DestroyWindow (handle);
}

void HostWindow::setClientSize (int width, int height) const
{
    const auto frame = frameFor (width, height);
    SetWindowPos (handle, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
}

void pumpMessages (DWORD milliseconds, const std::function<void()>& eachRound)
{
    const auto end = GetTickCount() + milliseconds;

    while (GetTickCount() < end)
    {
        MSG message;
        // A null window takes messages for every window of this thread; the queue is emptied
        // before eachRound runs.
        while (PeekMessageA (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageA (&message);
        }

        if (eachRound)
            eachRound();

        Sleep (10);
    }
}

bool pumpUntil (const std::function<bool()>& condition, const std::function<void()>& eachRound)
{
    const auto start = GetTickCount();

    // Tested before any pumping, then about every 50 ms.
    while (! condition())
    {
        if (GetTickCount() - start > 120000) // unsigned: holds across the counter's wrap
            return false;

        pumpMessages (50, eachRound);
    }

    return true;
}

std::vector<uint32_t> capture (HWND window, int width, int height)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // Negative height puts the top row first in memory.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    void* bits = nullptr;
    const HDC screen = GetDC (nullptr);
    const HDC memory = CreateCompatibleDC (screen);
    const HBITMAP bitmap = CreateDIBSection (screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = SelectObject (memory, bitmap);

    POINT origin { 0, 0 };
    ClientToScreen (window, &origin);
    // Read from the screen, so child windows are included, and so is anything covering them.
    BitBlt (memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    // GDI may batch drawing calls; they must finish before the bits are read directly.
    GdiFlush();

    std::vector<uint32_t> pixels;
    if (bits != nullptr)
    {
        const auto* first = static_cast<const uint32_t*> (bits);
        // 32-bit rows have no padding, so the pixels are one run. Copied now, since deleting the
        // bitmap frees them; without a bitmap the result stays empty.
        pixels.assign (first, first + width * height);
    }

    // A bitmap cannot be deleted while selected into a device context.
    SelectObject (memory, previous);
    DeleteObject (bitmap);
    DeleteDC (memory);
    ReleaseDC (nullptr, screen);
    return pixels;
}

} // namespace windowstests
