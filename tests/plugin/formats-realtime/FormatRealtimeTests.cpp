// SPDX-License-Identifier: GPL-3.0-or-later

// The VST3 and LV2 forms' audio path as a host drives it through JUCE's
// hosting: automation, then a block, on the host's audio thread. What JUCE's
// hosting allocates there is the host's and only reported; the module must
// allocate nothing beyond what JUCE's VST3 wrapper allocates by itself.

#include "AllocationOrigins.h"
#include "PluginForms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace formattests
{

namespace
{
    const char* moduleOf (Form form)
    {
        return form == Form::vst3 ? BRISVANTOLUMEN_VST3_MODULE : BRISVANTOLUMEN_LV2_MODULE;
    }

    struct Case
    {
        const char* name;
        std::vector<int> blockLengths; // taken in turn
        bool changes; // one parameter changed before each block
        bool bypassed; // by the host, as a host's bypass button does
    };

    constexpr int numBlocks = 500;

    // The first blocks, one of each length at least, are not traced.
    int untracedBlocks (const Case& c) { return 8 + (int) c.blockLengths.size(); }

    int lengthOfBlock (const Case& c, int block) { return c.blockLengths[(size_t) block % c.blockLengths.size()]; }

    // What JUCE 7.0.5's wrappers allocate by themselves on the audio thread,
    // in the module but outside the plug-in's own code. The VST3 one copies
    // its input bus's channel map (a std::vector) in each process call; the
    // LV2 one grows its buffer whenever a block is longer than the one before
    // (AudioBuffer::setSize, keeping the content, compares with the last
    // length rather than with what it holds).
    // JUCE's VST3 wrapper allocates once a block; the LV2 form has an entry
    // layer of its own, which allocates nothing.
    long wrapperAllocations (Form form, const Case&)
    {
        return form == Form::vst3 ? numBlocks : 0;
    }

    // On a thread of its own, as a host's audio thread.
    AllocationOrigins allocationsOnTheAudioThread (juce::AudioPluginInstance& instance, const Case& c)
    {
        const char* names[] = { "Frequency", "Resonance", "Valley Size" };
        std::vector<juce::AudioProcessorParameter*> parameters;

        for (const auto* name : names)
            parameters.push_back (parameterNamed (instance, name));

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto warmUp = untracedBlocks (c);

        if (auto* bypass = instance.getBypassParameter())
            bypass->setValue (c.bypassed ? 1.0f : 0.0f);

        std::thread audio ([&] {
            for (int i = 0; i < numBlocks + warmUp; ++i)
            {
                if (i == warmUp)
                    startTracingThisThread();

                if (c.changes)
                    parameters[(size_t) i % parameters.size()]->setValue (float (i % 100) / 100.0f);

                const auto length = lengthOfBlock (c, i);
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, length);

                for (int channel = 0; channel < 2; ++channel)
                    juce::FloatVectorOperations::fill (block.getWritePointer (channel), channel == 0 ? 0.25f : -0.25f, length);

                if (c.bypassed)
                    instance.processBlockBypassed (block, midi);
                else
                    instance.processBlock (block, midi);
            }

            stopTracingThisThread();
        });

        audio.join();
        return tracedAllocations();
    }
}

class FormRealtime : public testing::TestWithParam<Form>
{
protected:
    Form form() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P (Forms, FormRealtime, testing::Values (Form::vst3, Form::lv2),
                          [] (const testing::TestParamInfo<Form>& test) { return std::string (nameOf (test.param)); });

// Without this the test below could pass for a trace that never sees the
// plug-in, or takes the host's allocations for the plug-in's.
TEST_P (FormRealtime, TheTraceTellsThePluginsAllocationsFromTheHosts)
{
    auto instance = PluginForms::get().load (form());
    watchModule (moduleOf (form()));

    juce::MemoryBlock state;
    startTracingThisThread();
    instance->getStateInformation (state);
    stopTracingThisThread();

    const auto origins = tracedAllocations();
    EXPECT_GT (origins.plugin, 0);
    EXPECT_GT (origins.host, 0);
    EXPECT_EQ (origins.untraced, 0);
}

TEST_P (FormRealtime, ChangesAndBlocksAllocateNothingBeyondJucesWrapper)
{
    const Case cases[] = {
        { "declared length, a change before each block", { blockSize }, true, false },
        { "shorter blocks, a change before each block", { 1, 64, 100, blockSize - 1 }, true, false },
        { "declared length, no changes", { blockSize }, false, false },
        { "bypassed, a change before each block", { blockSize }, true, true },
    };

    auto instance = PluginForms::get().load (form());
    watchModule (moduleOf (form()));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto origins = allocationsOnTheAudioThread (*instance, c);

        EXPECT_EQ (origins.plugin, wrapperAllocations (form(), c)) << origins.notTheHostsStacks;
        EXPECT_EQ (origins.elsewhere, 0) << origins.notTheHostsStacks;
        EXPECT_EQ (origins.untraced, 0);

        std::printf ("%s, %s: in %d blocks %ld allocations in the module, %ld by the host\n%s", nameOf (form()), c.name,
                     numBlocks, origins.plugin, origins.host, origins.host > 0 ? origins.hostsStacks.c_str() : "");
    }
}

} // namespace formattests
