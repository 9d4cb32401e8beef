// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <sys/types.h>

namespace editor_test
{

/** A private Xvfb on a display number it picks itself; DISPLAY points at it
    while it runs.
*/
class XvfbServer
{
public:
    XvfbServer();
    ~XvfbServer();

    bool isRunning() const noexcept { return pid > 0 && ! display.empty(); }
    const std::string& displayName() const { return display; }

    XvfbServer (const XvfbServer&) = delete;
    XvfbServer& operator= (const XvfbServer&) = delete;

private:
    pid_t pid = -1;
    std::string display;
};

} // namespace editor_test
