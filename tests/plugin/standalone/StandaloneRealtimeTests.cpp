// SPDX-License-Identifier: GPL-3.0-or-later

// The standalone app's audio path as it runs: JUCE's JACK device on a dummy
// server (started by on-jack-dummy.sh), the AudioDeviceManager, JUCE's
// standalone holder and player, the processor. A callback added behind the
// holder's starts the allocation trace on JACK's process thread and stops it
// many cycles later, so that the whole of each cycle in between is traced,
// JACK's own part included, while the message thread changes parameters as
// the editor's knobs do.

#include "tests/plugin/formats-realtime/AllocationOrigins.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include "plugin/BrisvantolumenAudioProcessor.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace
{
using formattests::AllocationOrigins;

constexpr int warmUpCycles = 20;
constexpr int tracedCycles = 400;

// Behind the holder's callback: the trace runs from its call in one cycle
// to its call in a later one. Only JACK's process thread writes the counts;
// the test reads them once `finished`, released after the last write, is seen.
struct CycleTracer : juce::AudioIODeviceCallback
{
    std::atomic<int> cycles { 0 }; // the process thread's own count
    std::atomic<bool> finished { false };
    std::atomic<int> inputs { 0 }, outputs { 0 }; // ordered by finished

    void audioDeviceIOCallbackWithContext (const float* const*, int numInputs, float* const* outputData, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        // What this callback writes is added to the holder's output.
        for (int c = 0; c < numOutputs; ++c)
            juce::FloatVectorOperations::clear (outputData[c], numSamples);

        const auto cycle = cycles.load (std::memory_order_relaxed);

        if (cycle == warmUpCycles)
        {
            inputs.store (numInputs, std::memory_order_relaxed);
            outputs.store (numOutputs, std::memory_order_relaxed);
            formattests::startTracingThisThread();
        }
        else if (cycle == warmUpCycles + tracedCycles)
        {
            formattests::stopTracingThisThread();
            finished.store (true, std::memory_order_release);
        }

        cycles.store (cycle + 1, std::memory_order_relaxed);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};

std::unique_ptr<juce::PropertySet> jackSettings()
{
    auto settings = std::make_unique<juce::PropertySet>();
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "JACK");
    setup.setAttribute ("audioInputDeviceName", "system");
    setup.setAttribute ("audioOutputDeviceName", "system");
    settings->setValue ("audioSetup", &setup);
    settings->setValue ("shouldMuteInput", false);
    return settings;
}
}

TEST (StandaloneRealtime, JackCyclesThroughTheHolderAllocateNothing)
{
    const testsupport::Watchdog watchdog ("the traced JACK cycles", std::chrono::minutes (2));

    auto settings = jackSettings();
    juce::StandalonePluginHolder holder (settings.get(), false);
    auto* device = holder.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "no JACK device: is the dummy server running?";
    ASSERT_EQ (device->getTypeName(), "JACK");

    auto& processor = dynamic_cast<BrisvantolumenAudioProcessor&> (*holder.processor);
    formattests::watchModule ({});

    CycleTracer tracer;
    holder.deviceManager.addAudioCallback (&tracer);

    // The editor's knobs change values on this thread; the audio thread
    // applies them at the start of its next block.
    for (int i = 0; ! tracer.finished.load (std::memory_order_acquire); ++i)
    {
        processor.parameters.set ((size_t) (i % 3), double (i % 100) / 100.0, nullptr);
        testsupport::pumpUntil ([] { return false; }, std::chrono::milliseconds (2));
    }

    holder.deviceManager.removeAudioCallback (&tracer);
    const auto origins = formattests::tracedAllocations();

    EXPECT_EQ (tracer.inputs.load(), 2);
    EXPECT_EQ (tracer.outputs.load(), 2);
    EXPECT_EQ (origins.host, 0) << origins.hostsStacks;
    EXPECT_EQ (origins.plugin, 0) << origins.notTheHostsStacks;
    EXPECT_EQ (origins.elsewhere, 0) << origins.notTheHostsStacks;
    EXPECT_EQ (origins.untraced, 0);
    std::printf ("%d JACK cycles of %d frames traced: %ld allocations\n", tracedCycles, device->getCurrentBufferSizeSamples(),
                 origins.host + origins.plugin + origins.elsewhere);
}

// Without this the test above could pass for a trace that sees nothing.
TEST (StandaloneRealtime, TheTraceSeesThisProgramsAllocations)
{
    BrisvantolumenAudioProcessor processor;
    formattests::watchModule ({});

    juce::MemoryBlock state;
    formattests::startTracingThisThread();
    processor.getStateInformation (state);
    formattests::stopTracingThisThread();

    EXPECT_GT (formattests::tracedAllocations().host, 0);
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    if (testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
