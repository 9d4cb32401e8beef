// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "HostedPlugin.h"

#include "FormatHost.h"

#include <memory>

namespace render
{

/** A VST3 or LV2 plug-in through JUCE's own hosting, on the calling thread
    (JUCE's message thread for the tool's whole run). */
class FormPlugin : public HostedPlugin
{
public:
    /** Which plug-in: a .vst3 bundle, an LV2 bundle folder, or an LV2 URI. */
    struct Choice
    {
        std::string bundlePath; // empty: lv2Uri names it
        std::string lv2Uri;
    };

    /** Loads it, hosted offline at the rate and largest block size. Throws
        std::runtime_error with a one-line message. */
    FormPlugin (const Choice& choice, double sampleRate, int blockSize);
    ~FormPlugin() override;

    std::string name() override;
    int numInputs() override;
    int numOutputs() override;
    int numParameters() override;
    std::string parameterName (int index) override;
    std::string parameterDisplay (int index) override;
    std::string parameterLabel (int index) override;
    float getParameter (int index) override;
    void setParameter (int index, float normalized) override;
    bool takesChunks() override { return true; }
    std::vector<uint8_t> getChunk() override;
    void setChunk (const std::vector<uint8_t>& chunk) override;
    void resume() override;
    void suspend() override;
    void process (float* const* inputs, float* const* outputs, int numSamples) override;

private:
    juce::PluginDescription find (const Choice& choice);
    void exchangeValues();
    void processSilence();

    juce::ScopedJuceInitialiser_GUI juce;
    formathost::FormatHost host;
    formathost::Form form = formathost::Form::vst3;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::vector<juce::AudioProcessorParameter*> parameters;
    std::vector<std::string> labels; // the LV2 description's units; JUCE's hosting has none
    juce::AudioBuffer<float> channels;
    juce::MidiBuffer midi;
    double rate;
    int maxBlock;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE (FormPlugin)
};

} // namespace render
