// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/TestPlugins.h"

#include "plugin/BrisvantolumenAudioProcessor.h"
#include "plugin/dsp/ValleyParameter.h"

#include "parameters/StringParameter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

// Drives the audio processor directly, without a loaded module around it. Sound is judged by
// sending the same noise through the processor and through a separate kernel with equal settings,
// whose outputs must match. The order of calls matters: before prepareToPlay a changed parameter
// applies at once, while afterwards setParameter only queues it and the next processBlock applies
// the queue before it filters. The last test destroys processors while notifications are still
// under way. Deprecation warnings are off down to the matching end macro, because JUCE marks the
// index-based parameter calls used here as deprecated.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
/** A kernel of its own over parameters of its own: what the processor's
        output must equal bit for bit.
    */
struct ReferenceFilter
{
    // Takes plain values: hertz, resonance and the valley position from 0 to 100. The other
    // constructor takes what a host would send.
    ReferenceFilter (double frequencyHz, double resonanceValue, double valleyPosition, double sampleRate)
    {
        frequency.setValue (frequencyHz);
        resonance.setValue (resonanceValue);
        valleySize.setValue (valleyPosition);
        // Has to come after the values are set, since the coefficients are worked out from the
        // parameters the kernel was built over.
        kernel.recalculateCoefficients (sampleRate);
    }

    // Three floats on the host's scale from 0 to 1. Having a type of its own also keeps this
    // constructor apart from the one that takes plain doubles.
    struct Normalized
    {
        float frequency, resonance, valleySize;
    };

    /** Set the way the host sets them: normalized, in single precision. */
    ReferenceFilter (Normalized host, double sampleRate)
    {
        // The float is widened, not typed as a double: 0.4f becomes 0.4000000059604645. Starting
        // from the double 0.4 would give slightly different coefficients and break the exact
        // match.
        frequency.setNormalizedValue (double (host.frequency));
        resonance.setNormalizedValue (double (host.resonance));
        valleySize.setNormalizedValue (double (host.valleySize));
        kernel.recalculateCoefficients (sampleRate);
    }

    // Filters in place and carries state from call to call, so the reference must see the same
    // blocks in the same order as the processor.
    void process (juce::AudioBuffer<float>& buffer)
    {
        kernel.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
    }

    marovel::FrequencyParameter frequency { "Frequency", 400.0, 1400.0, 400.0 };
    // Both bounds pass through float on purpose: double (0.1f) is 0.10000000149011612, the minimum
    // the processor is expected to report.
    marovel::FloatParameter resonance { "Resonance", double (0.1f), double (std::sqrt (2.0f)), 1.0 };
    ValleyParameter valleySize { "Valley Size" };
    // Must stay below the three parameters: members are initialised in the order of declaration,
    // and the kernel is built from them.
    ValleyFilterKernel kernel { frequency, resonance, valleySize };
};

class Processor : public ::testing::Test
{
protected:
    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    BrisvantolumenAudioProcessor processor;
};
}

TEST_F (Processor, DeclaresItsFourParametersInOrder)
{
    struct Case
    {
        const char* name;
        float normalized;
        const char* text;
    };
    const Case cases[] = {
        { "Frequency", 0.0f, "400.0 Hz" },
        { "Resonance", 0.6848202f, "1.0" },
        { "Valley Size", 0.0f, "0.0 Hz" },
        { "Version", 0.0f, "Brisvantolumen version 2.0.0" },
    };

    // An ASSERT, because the loop and the lookups below index up to 3.
    ASSERT_EQ (processor.getNumParameters(), 4);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (processor.getParameterName (i), cases[i].name);
        EXPECT_NEAR (processor.getParameter (i), cases[i].normalized, 1e-7f) << i;
        EXPECT_EQ (processor.getParameterText (i), cases[i].text) << i;
        EXPECT_TRUE (processor.isMetaParameter (i)) << i;
    }

    EXPECT_EQ (processor.resonance->minimum(), 0.10000000149011612);
    EXPECT_EQ (processor.resonance->maximum(), 1.4142135381698608);
    // The named members and the entries of the list must be the same objects, not copies, so that
    // a change through one is seen through the other.
    EXPECT_EQ (processor.frequency, processor.parameters[0]);
    EXPECT_EQ (processor.valleySize, processor.parameters[2]);
    EXPECT_NE (dynamic_cast<marovel::StringParameter*> (processor.parameters[3]), nullptr);
}

TEST_F (Processor, IdentifiesItself)
{
    EXPECT_EQ (processor.getName(), "Brisvantolumen");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);

    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool supported;
    };
    // Only stereo in and stereo out is accepted. The two mixed layouts show that both sides are
    // checked, not just one.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F (Processor, MakesAnEditorOfTheFixedSize)
{
    // createEditor hands the editor to the caller and, unlike createEditorIfNeeded, does not
    // register it as the active one, so a plain delete is enough. It has to go before the
    // processor does.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 351);
    EXPECT_EQ (editor->getHeight(), 203);
    editor.reset();
    // No editor is active at this point, and the call with null must still be accepted.
    processor.editorBeingDeleted (nullptr);
}

TEST_F (Processor, PassesAudioUnchangedAtItsDefaults)
{
    processor.prepareToPlay (48000.0, 512);
    auto block = noise (512);
    const auto input = block;
    process (block);
    EXPECT_TRUE (sameSamples (block, input));
}

TEST_F (Processor, VersionIndexTakesNoHostValue)
{
    // Nothing has been prepared for playback, so a value that was taken would show at once. The
    // version must go on reading 0.0 and keep its text.
    processor.setParameter (3, 0.7f);
    EXPECT_EQ (processor.getParameter (3), 0.0f);
    EXPECT_EQ (processor.getParameterText (3), "Brisvantolumen version 2.0.0");
}

// A host with little room for a text gets the part that tells it apart: a
// text's last words, a number's beginning.
TEST_F (Processor, TextsTooLongForTheHostKeepWhatCarriesTheInformation)
{
    struct Case
    {
        int index;
        int room;
        const char* text;
    };

    // The room counts characters without a terminator: the full version text has 28 and fits into
    // 28. At 27 the first word goes and 13 characters remain; at 12 only the 5 of "2.0.0" fit. At
    // 4 not even the last word fits, so the text is cut from its beginning to "Bris". Numbers lose
    // their end instead: "400.0 Hz" in 5 is "400.0".
    const Case cases[] = {
        { 3, 100, "Brisvantolumen version 2.0.0" },
        { 3, 28, "Brisvantolumen version 2.0.0" },
        { 3, 27, "version 2.0.0" },
        { 3, 23, "version 2.0.0" },
        { 3, 13, "version 2.0.0" },
        { 3, 12, "2.0.0" },
        { 3, 5, "2.0.0" },
        { 3, 4, "Bris" },
        { 3, 0, "" },
        { 0, 8, "400.0 Hz" },
        { 0, 5, "400.0" },
        { 0, 2, "40" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.getParameterText (c.index, c.room), c.text) << c.index << " in " << c.room;
}

// What the VST3 and LV2 wrappers read for each parameter: the key hosts
// store it by, the default a reset goes to, and whether it is a display.
TEST (ProcessorInEveryForm, KeysDefaultsAndTheReadOnlyVersion)
{
    struct Case
    {
        int index;
        const char* id;
        float defaultValue;
        bool isText;
    };
    const Case cases[] = {
        { 0, "Frequency", 0.0f, false },
        { 1, "Resonance", 0.6848202f, false },
        { 2, "ValleySize", 0.0f, false },
        { 3, "Version", 0.0f, true }
    };
    using Type = juce::AudioProcessor::WrapperType;

    for (const auto type : { Type::wrapperType_VST, Type::wrapperType_VST3, Type::wrapperType_LV2, Type::wrapperType_Undefined })
    {
        // The constructor picks up the type set here, so the call must come directly before it.
        // The type is put back right after, or processors built later would take it over too.
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        BrisvantolumenAudioProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (Type::wrapperType_Undefined);
        ASSERT_EQ (processor.wrapperType, type);

        // A change before the host asks does not move the default.
        processor.setParameter (1, 0.1f);

        for (const auto& c : cases)
        {
            const auto name = juce::String (processor.getName()) + " " + juce::AudioProcessor::getWrapperTypeDescription (type)
                              + " " + c.id;
            EXPECT_EQ (processor.getParameterID (c.index), c.id) << name;
            EXPECT_NEAR (processor.getParameterDefaultValue (c.index), c.defaultValue, 1.0e-6f) << name;
            // VST2 hosts read a meter as not automatable; that form's answers are fixed.
            const auto expected = c.isText && type != Type::wrapperType_VST ? juce::AudioProcessorParameter::otherMeter
                                                                            : juce::AudioProcessorParameter::genericParameter;
            EXPECT_EQ (processor.getParameterCategory (c.index), expected) << name;
        }
    }
}

TEST_F (Processor, QueuedChangesApplyBeforeTheBlockIsFiltered)
{
    processor.prepareToPlay (48000.0, 256);
    processor.setParameter (0, 0.5f);
    processor.setParameter (1, 0.25f);
    processor.setParameter (2, 0.4f);

    // Not applied yet, though the host reads back what it set.
    EXPECT_EQ (processor.valleySize->position(), 0.0);
    // The processor reports the queued value, whereas the tests of the loaded module expect the
    // old value until the next block.
    EXPECT_EQ (processor.getParameter (2), 0.4f);

    ReferenceFilter reference ({ 0.5f, 0.25f, 0.4f }, 48000.0);
    EXPECT_DOUBLE_EQ (processor.frequency->value(), 400.0);

    // The first block must already be filtered with the new settings. The later ones also compare
    // the state that the filter carries over from block to block.
    for (int i = 0; i < 3; ++i)
    {
        auto block = noise (256, i + 1);
        auto expected = block;
        process (block);
        reference.process (expected);
        EXPECT_TRUE (sameSamples (block, expected)) << "block " << i;
    }

    // Exact equality is fair here, since both sides turned the same floats into values by the same
    // conversion.
    EXPECT_EQ (processor.frequency->value(), reference.frequency.value());
    EXPECT_EQ (processor.resonance->value(), reference.resonance.value());
    EXPECT_EQ (processor.valleySize->position(), reference.valleySize.position());
}

TEST_F (Processor, PrepareAtANewRateRecomputesAndClearsTheTaps)
{
    processor.prepareToPlay (44100.0, 256);
    processor.parameters.set (size_t (2), 60.0, nullptr);

    // Fills the filter with history at the old rate. If any of it outlived the second
    // prepareToPlay, the first samples at 96000 Hz would differ from those of the new reference.
    for (int i = 0; i < 4; ++i)
    {
        auto block = noise (256, i + 10);
        process (block);
    }

    processor.releaseResources();
    processor.prepareToPlay (96000.0, 256);

    ReferenceFilter reference (400.0, 1.0, 60.0, 96000.0);
    auto block = noise (256, 99);
    auto expected = block;
    process (block);
    reference.process (expected);
    EXPECT_TRUE (sameSamples (block, expected));
}

TEST_F (Processor, ChangesBeforePlaybackUseTheRateOfTheNextPrepare)
{
    processor.setParameter (2, 0.3f);
    // Applied without a block, since playback has not been prepared. The product is spelled out
    // because 0.3f is not exactly 0.3: the position is about 30.0000012.
    EXPECT_EQ (processor.valleySize->position(), double (0.3f) * 100.0);

    processor.prepareToPlay (48000.0, 128);
    ReferenceFilter reference (400.0, 1.0, double (0.3f) * 100.0, 48000.0);
    auto block = noise (128, 5);
    auto expected = block;
    process (block);
    reference.process (expected);
    EXPECT_TRUE (sameSamples (block, expected));
}

TEST_F (Processor, BypassedBlocksLeaveAudioAndQueueAlone)
{
    processor.prepareToPlay (48000.0, 128);
    processor.setParameter (2, 0.5f);

    auto block = noise (128, 4);
    const auto input = block;
    juce::MidiBuffer midi;
    processor.processBlockBypassed (block, midi);
    EXPECT_TRUE (sameSamples (block, input));
    // The bypassed block must not drain the queue: the kernel still has position 0.0 while the
    // host already reads 0.5. The next normal block applies it, and 0.5 * 100 is exactly 50.0.
    EXPECT_EQ (processor.valleySize->position(), 0.0);
    EXPECT_EQ (processor.getParameter (2), 0.5f);

    process (block);
    EXPECT_EQ (processor.valleySize->position(), 50.0);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace
{
/** Keeps the second stage busy for a moment on every change. */
class SlowObserver : public marovel::ParameterObserver
{
public:
    // Declining realtime notification leaves this observer to the second stage, so the sleep holds
    // up that stage and not the thread that sets the value.
    bool wantsRealtimeNotification() const override { return false; }
    void parameterChanged (const marovel::Parameter*) override { std::this_thread::sleep_for (std::chrono::microseconds (300)); }
};
}

TEST (ProcessorLifetime, DestroyedWhileTheSecondStageIsStillTelling)
{
    // Whether the destructor meets a notification under way depends on timing, so the collision
    // gets forty chances. There is no assertion: success means that no round crashes or hangs.
    for (int round = 0; round < 40; ++round)
    {
        SlowObserver slow; // outlives the processor and its parameters
        auto processor = std::make_unique<BrisvantolumenAudioProcessor>();

        // The slow observer first, so that the stage comes to the processor
        // only after the sleep, while the processor is going away.
        for (int i = 0; i < 3; ++i)
        {
            auto* parameter = processor->parameters[i];
            parameter->removeObserver (processor.get());
            parameter->addObserver (&slow);
            parameter->addObserver (processor.get());
        }

        // Twenty changes spread over the three parameters, from 0.0 to 0.95, give the second stage
        // work that the sleeping observer stretches into the destruction below.
        for (int i = 0; i < 20; ++i)
            processor->setParameter (i % 3, float (i) / 20.0f);

        processor.reset();
    }
}
