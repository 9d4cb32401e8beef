// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Xlib's macros clash with other headers: include this one last.
#include <X11/Xlib.h>

namespace testsupport
{

/** In a bare Xvfb without a window manager JUCE provokes X errors (BadAtom
    and the like); Xlib's default handler would end the process. JUCE sets
    its own handler while it starts, so call this before and after that. */
inline void makeXErrorsNonFatal()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

} // namespace testsupport
