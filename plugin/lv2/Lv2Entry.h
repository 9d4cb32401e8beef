// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "plugin/BrisvantolumenAudioProcessor.h"
#include "plugin/lv2/Lv2Ports.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <atomic>
#include <memory>

/** One instance of the LV2 form: the processor behind the descriptor's
    callbacks, its ports, and what the UI of the same instance reads of them.
    The threads and the rule for the control ports are described at the top
    of Lv2Entry.cpp.
*/
class Lv2Instance
{
public:
    Lv2Instance (double sampleRate, int maximumBlockLength);
    ~Lv2Instance();

    void connect (uint32_t port, void* data) noexcept;
    void activate();
    void run (uint32_t numSamples) noexcept;
    void deactivate();

    /** The chunk of the state, and a restore of one (a chunk, not a port value). */
    juce::MemoryBlock chunk();
    void restore (const void* data, size_t size);

    /** For the UI: the last value the audio thread read from a control (numbered from 0). */
    float lastPortValue (uint32_t control) const noexcept;

    BrisvantolumenAudioProcessor& processor() noexcept { return *plugin; }

private:
    void readControlPorts() noexcept;

    // JUCE runs its message loop on a thread of its own, as in its wrappers.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::SharedResourcePointer<juce::MessageThread> messageThread;

    std::unique_ptr<BrisvantolumenAudioProcessor> plugin;
    const double sampleRate;
    const int maximumBlockLength;

    const float* controls[Lv2Ports::numControls] {};
    const float* inputs[2] {};
    float* outputs[2] {};

    std::atomic<float> seen[Lv2Ports::numControls]; // relaxed: a value, read by the UI thread as a hint
    // A restore and run() never overlap (LV2's instantiation class); the
    // release publishes valueBeforeRestore to the acquire in run() anyway.
    float valueBeforeRestore[Lv2Ports::numControls] {};
    std::atomic<bool> checkAfterRestore[Lv2Ports::numControls];
    bool active = false;

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer noMidi;

    JUCE_DECLARE_NON_COPYABLE (Lv2Instance)
};

/** The instance behind an LV2 handle of this module (what instance-access gives a UI). */
Lv2Instance* lv2InstanceOf (void* handle) noexcept;
