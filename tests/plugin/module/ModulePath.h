// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Vst2Host.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace moduletests
{

/** The module under test: $BRISVANTOLUMEN_MODULE if set, else the one this build made. */
inline std::string modulePath()
{
    const char* fromEnvironment = std::getenv ("BRISVANTOLUMEN_MODULE");
    return fromEnvironment != nullptr && *fromEnvironment != 0 ? fromEnvironment : BRISVANTOLUMEN_MODULE_PATH;
}

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;

/** The module under test, loaded, opened and set to the tests' rate and block size. */
inline std::unique_ptr<vst2::Plugin> openModule()
{
    vst2::HostSettings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = blockSize;

    auto plugin = vst2::Plugin::load (modulePath(), settings);
    plugin->open();
    plugin->setSampleRate (sampleRate);
    plugin->setBlockSize (blockSize);
    return plugin;
}

} // namespace moduletests
