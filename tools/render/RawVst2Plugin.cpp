// SPDX-License-Identifier: GPL-3.0-or-later

#include "RawVst2Plugin.h"

namespace render
{

// The offline level and both sizes go in with the settings at load; the effect is opened before it
// is told its sample rate and block size.
RawVst2Plugin::RawVst2Plugin (const std::string& modulePath, double sampleRate, int blockSize)
{
    vst2::HostSettings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = blockSize;
    settings.processLevel = vst2::kVstProcessLevelOffline;

    effect = vst2::Plugin::load (modulePath, settings);
    effect->open();
    effect->setSampleRate (sampleRate);
    effect->setBlockSize (blockSize);
}

} // namespace render
