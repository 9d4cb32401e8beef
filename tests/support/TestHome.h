// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace testsupport
{

/** Points HOME at `folder` (made if missing): JUCE's LV2 hosting also loads
    ~/.lv2, and the user's installed copy of the plug-in would hide the one
    under test. Call it first in main(). */
inline void useHome (const char* folder)
{
    const auto home = juce::File (folder);
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
}

} // namespace testsupport
