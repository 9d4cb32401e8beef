// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A plug-in's own state chunk in what JUCE's VST3 and LV2 hosting keep for
// it, so that one chunk passes between the forms and the VST2 module.

#include "FormatHost.h"

#include <cstdint>
#include <vector>

namespace formathost
{

/** The plug-in's own state chunk, taken out of what the host saved for the
    form: for a JUCE-made plug-in the bytes its VST2 form saves (without what
    JUCE's VST3 wrapper adds behind them), for any other the whole state. */
std::vector<uint8_t> chunkOf (Form form, juce::AudioPluginInstance& instance);

/** Restores a chunk of chunkOf()'s through what the host would restore for the form. */
void restoreChunk (Form form, juce::AudioPluginInstance& instance, const std::vector<uint8_t>& chunk);

/** The raw bytes that the host keeps for the VST3 form's component. */
std::vector<uint8_t> vst3ComponentState (juce::AudioPluginInstance& instance);

/** Hands the VST3 form's component these bytes as its state, as a host does. */
void setVst3ComponentState (juce::AudioPluginInstance& instance, const std::vector<uint8_t>& bytes);

} // namespace formathost
