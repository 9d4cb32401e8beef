// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "HostedPlugin.h"

#include <memory>
#include <string>

namespace render
{

/** True when the path names a plug-in bundle (a .vst3 or .lv2 path, or a
    folder with an LV2 manifest) rather than a VST2 module. */
bool isBundlePath (const std::string& path);

/** The plug-in named by an LV2 URI when one is given, else by the path: a
    VST3 or LV2 bundle through JUCE's hosting, anything else as a VST2 module
    through the raw host. Throws with a one-line message. */
std::unique_ptr<HostedPlugin> loadPlugin (const std::string& modulePath, const std::string& lv2Uri,
                                          double sampleRate, int blockSize);

} // namespace render
