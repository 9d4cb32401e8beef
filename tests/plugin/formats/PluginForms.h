// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The plug-in's VST3 and LV2 forms as a host sees them, through JUCE's own
// VST3 and LV2 hosting, and its VST2 form through the raw host.

#include "FormChunks.h"
#include "FormatHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <vector>

namespace formattests
{

using formathost::chunkOf;
using formathost::Form;
using formathost::nameOf;
using formathost::restoreChunk;
using formathost::setVst3ComponentState;
using formathost::vst3ComponentState;

/** What hosts key the LV2 form by, in their sessions: it never changes. */
constexpr const char* lv2Uri = "https://marovel.audio/plugins/brisvantolumen";

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;

/** JUCE's VST3 and LV2 hosting, for the life of the test program. */
class PluginForms
{
public:
    PluginForms();
    ~PluginForms();

    /** The form's description as a host's scan finds it. */
    juce::PluginDescription describe (Form form);

    /** A new instance of the form, prepared at the tests' rate and block size. */
    std::unique_ptr<juce::AudioPluginInstance> load (Form form);

    static PluginForms& get();

private:
    formathost::FormatHost host;
};

/** The parameter of that name, or null. */
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name);

} // namespace formattests
