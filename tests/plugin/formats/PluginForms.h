// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The plug-in's VST3 and LV2 forms as a host sees them, through JUCE's own
// VST3 and LV2 hosting, and its VST2 form through the raw host.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <vector>

namespace formattests
{

enum class Form
{
    vst3,
    lv2
};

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
    juce::AudioPluginFormat& formatOf (Form form);

    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
};

const char* nameOf (Form form);

/** The parameter of that name, or null. */
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name);

/** The plug-in's own state chunk, taken out of what the host saved for the
    form (without what JUCE's VST3 wrapper adds behind it).
*/
std::vector<uint8_t> chunkOf (Form form, juce::AudioPluginInstance& instance);

/** Restores the plug-in's own state chunk through what the host would restore for the form. */
void restoreChunk (Form form, juce::AudioPluginInstance& instance, const std::vector<uint8_t>& chunk);

/** The raw bytes that the host keeps for the VST3 form's component. */
std::vector<uint8_t> vst3ComponentState (juce::AudioPluginInstance& instance);

/** Hands the VST3 form's component these bytes as its state, as a host does. */
void setVst3ComponentState (juce::AudioPluginInstance& instance, const std::vector<uint8_t>& bytes);

} // namespace formattests
