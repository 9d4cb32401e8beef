// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace windowstests
{

/** A top-level window that an editor opens into, as a Windows host gives it. */
class HostWindow
{
public:
    HostWindow (int clientWidth, int clientHeight);
    ~HostWindow();

    /** Resizes the window so that its client area is width by height. */
    void setClientSize (int width, int height) const;

    HWND handle = nullptr;

private:
    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;
};

/** Runs the host's side of the message loop for a while, calling eachRound
    between rounds (a host idles its editors there). */
void pumpMessages (DWORD milliseconds, const std::function<void()>& eachRound = {});

/** Runs the host's side of the message loop until the condition holds, as
    pumpMessages does; false only for a hang (two minutes), so that a slow
    machine never fails the caller. */
bool pumpUntil (const std::function<bool()>& condition, const std::function<void()>& eachRound = {});

/** The window's client area as 32-bit pixels, top row first. */
std::vector<uint32_t> capture (HWND window, int width, int height);

} // namespace windowstests
