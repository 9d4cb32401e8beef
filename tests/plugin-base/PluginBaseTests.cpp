// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/TestPlugins.h"

#include "parameters/FloatParameter.h"
#include "parameters/StringParameter.h"
#include "parameters/VoidParameter.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>

// Exercises the plug-in base through the calls a JUCE host makes, many of them index-based
// parameter calls that JUCE has deprecated, hence the muted warning. A fixture adds three
// parameters to a test plug-in, and its tests mostly write through setParameter and compare the
// stored value with what the host reads back. The two can differ during playback, when a change
// waits for processBlock, so the order of prepareToPlay, setParameter and processBlock decides
// what a check sees. The last two tests build their own plug-in for channel handling and fixed
// answers.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
class PluginBase : public ::testing::Test
{
protected:
    // The order of the add calls gives the indexes the tests use: Gain is 0, Label 1 and Reset 2.
    PluginBase()
    {
        gain = plugin.add<marovel::FloatParameter> ("Gain", 0.0, 10.0, 5.0);
        // The literal is split because a hex escape takes every hex digit after it: joined, \x9f
        // and e would read as \x9fe, too large for a char.
        plugin.add<marovel::StringParameter> ("Label", "Gr\xc3\xbc\xc3\x9f"
                                                       "e");
        plugin.add<marovel::VoidParameter> ("Reset");
    }

    TestPlugin plugin;
    // Parameter 0, kept to compare the stored value in 0..10 with the 0..1 the host sees.
    marovel::FloatParameter* gain = nullptr;
};
}

TEST_F (PluginBase, AnswersTheHostFromTheParameterSet)
{
    EXPECT_EQ (plugin.getNumParameters(), 3);

    struct Case
    {
        int index;
        juce::String name, text;
        float value;
        bool meta;
    };
    // Gain's default of 5 in 0..10 reads as 0.5. Reset's text comes from the parameter itself, so
    // that row only checks that the host gets the same one.
    const Case cases[] = {
        { 0, "Gain", "5.0", 0.5f, true },
        { 1, "Label", juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f"
                                              "e"),
          0.0f, true },
        { 2, "Reset", plugin.parameters[2]->displayText(), 0.0f, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (plugin.getParameterName (c.index), c.name) << c.index;
        EXPECT_EQ (plugin.getParameterText (c.index), c.text) << c.index;
        EXPECT_EQ (plugin.getParameter (c.index), c.value) << c.index;
        EXPECT_EQ (plugin.isMetaParameter (c.index), c.meta) << c.index;
    }

    // JUCE's limited forms cut the full texts.
    EXPECT_EQ (plugin.getParameterName (0, 2), "Ga");
    // The limit counts characters, not bytes: these three take four bytes in UTF-8.
    EXPECT_EQ (plugin.getParameterText (1, 3), juce::String::fromUTF8 ("Gr\xc3\xbc"));
    EXPECT_EQ (plugin.getParameterLabel (0), "");
}

TEST_F (PluginBase, IndexesOutsideTheSetAreAnsweredQuietly)
{
    // -1 and 3 lie just outside the valid 0..2; the int limits would expose index arithmetic that
    // wraps.
    for (int index : { -1, 3, 4, INT_MAX, INT_MIN })
    {
        EXPECT_EQ (plugin.getParameter (index), 0.0f) << index;
        EXPECT_EQ (plugin.getParameterName (index), "") << index;
        EXPECT_EQ (plugin.getParameterName (index, 16), "") << index;
        EXPECT_EQ (plugin.getParameterText (index), "") << index;
        EXPECT_EQ (plugin.getParameterText (index, 24), "") << index;
        EXPECT_FALSE (plugin.isMetaParameter (index)) << index;
        EXPECT_NO_THROW (plugin.setParameter (index, 0.5f)) << index;
    }

    // No rejected write may have landed on a real parameter, so Gain still has its default.
    EXPECT_EQ (gain->value(), 5.0);
}

TEST_F (PluginBase, HostValuesThatAreNoNumbersAreIgnored)
{
    // Infinities are dropped like NaN, not held to an end of the range as large finite values are.
    for (float value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity() })
        plugin.setParameter (0, value);

    EXPECT_EQ (gain->value(), 5.0);
}

// The host speaks 0..1; what lies beyond is held to the ends before it is scheduled.
TEST_F (PluginBase, HostValuesAreHeldToTheControlRange)
{
    struct Case
    {
        float host;
        double stored;
    };
    const Case cases[] = { { 1.5f, 10.0 }, { 1000.0f, 10.0 }, { -1.0f, 0.0 }, { 2.0f, 10.0 }, { 0.25f, 2.5 }, { -0.0f, 0.0 }, { std::numeric_limits<float>::max(), 10.0 } };

    for (const auto& c : cases)
    {
        // Playback has not been prepared, so each change applies at once and can be read back on
        // the next line.
        plugin.setParameter (0, c.host);
        EXPECT_EQ (gain->value(), c.stored) << c.host;
        EXPECT_EQ (plugin.getParameter (0), float (c.stored / 10.0)) << c.host;
    }
}

// The parameter changes only at the next block during playback; what the
// host reads back is what it set from the moment it set it.
TEST_F (PluginBase, ChangesWaitForTheNextBlockOnlyDuringPlayback)
{
    juce::AudioBuffer<float> block (2, 16);
    juce::MidiBuffer midi;

    // The applied value is in 0..10, the read one in 0..1, and they part while a change is queued.
    // The text must follow the read value, hence the factor of 10.
    const auto expect = [this] (double applied, float read, const char* when) {
        EXPECT_NEAR (gain->value(), applied, 1.0e-6) << when;
        EXPECT_FLOAT_EQ (plugin.getParameter (0), read) << when;
        EXPECT_EQ (plugin.getParameterText (0).toStdString(), gain->displayTextOf (read * 10.0)) << when;
    };

    plugin.setParameter (0, 0.1f);
    expect (1.0, 0.1f, "before playback: applied at once");

    plugin.prepareToPlay (44100.0, 16);
    plugin.setParameter (0, 0.2f);
    // Two changes before one block: the host reads the later one, 0.3, while the parameter stays
    // at 1.0.
    plugin.setParameter (0, 0.3f);
    expect (1.0, 0.3f, "playing, before the block");

    plugin.processBlockBypassed (block, midi);
    expect (1.0, 0.3f, "bypassed blocks leave the changes queued");

    plugin.processBlock (block, midi);
    expect (3.0, 0.3f, "after the block");

    // Ends playback, so the next change applies without a block: 0.4 gives 4.0 at once.
    plugin.releaseResources();
    plugin.setParameter (0, 0.4f);
    expect (4.0, 0.4f, "stopped");

    // Preparing again must bring the queueing back, so 0.6 has to wait although 0.4 did not.
    plugin.prepareToPlay (44100.0, 16);
    plugin.setParameter (0, 0.6f);
    expect (4.0, 0.6f, "playing again, before the block");
    plugin.processBlock (block, midi);
    expect (6.0, 0.6f, "after the block");
}

// A value equal to the latest one (a host repeating itself, or returning
// what the editor told it) schedules nothing: no observer hears of it.
// A chunk restored since then makes it a change again.
TEST_F (PluginBase, AValueEqualToTheLatestSchedulesNothing)
{
    struct Counter : marovel::ParameterObserver
    {
        // Asks to be told in the realtime stage, so the count can be checked right after
        // processBlock.
        bool wantsRealtimeNotification() const override { return true; }
        void parameterChanged (const marovel::Parameter*) override { ++count; }
        int count = 0;
    } counter;

    gain->addObserver (&counter);
    plugin.prepareToPlay (44100.0, 16);
    juce::AudioBuffer<float> block (2, 16);
    juce::MidiBuffer midi;

    plugin.setParameter (0, 0.2f);
    plugin.setParameter (0, 0.2f);
    // The editor's 0.7 becomes the latest value without being scheduled, so the host's echo of it
    // on the next line is dropped as well.
    plugin.editorChangedParameter (0, 0.7f);
    plugin.setParameter (0, 0.7f);
    plugin.processBlock (block, midi);
    EXPECT_EQ (counter.count, 1) << "only the host's first value was scheduled here";

    juce::MemoryBlock chunk;
    plugin.getStateInformation (chunk);
    plugin.setStateInformation (chunk.getData(), int (chunk.getSize()));
    // Restoring may notify the observer too, so the count is taken afterwards and only the
    // increase is checked.
    const auto afterRestore = counter.count;
    plugin.setParameter (0, 0.2f);
    plugin.processBlock (block, midi);
    EXPECT_EQ (counter.count, afterRestore + 1);
    EXPECT_NEAR (gain->value(), 2.0, 1.0e-6);

    // The counter is a local and dies before the fixture's plug-in, so gain must not keep a
    // pointer to it.
    gain->removeObserver (&counter);
}

TEST (PluginBaseOutputs, ExtraOutputsAreClearedAndInputsKept)
{
    TestPlugin plugin (juce::AudioChannelSet::mono(), juce::AudioChannelSet::create5point1());
    ASSERT_EQ (plugin.getTotalNumInputChannels(), 1);
    ASSERT_EQ (plugin.getTotalNumOutputChannels(), 6);

    juce::AudioBuffer<float> block (6, 32);

    // Channels get the levels 1 to 6, so stale data is visible: channel 0 must keep 1.0, while the
    // others must drop from 2 to 6 down to zero.
    for (int c = 0; c < 6; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), float (c + 1), 32);

    juce::MidiBuffer midi;
    plugin.processBlock (block, midi);

    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (block.getSample (0, i), 1.0f);

    // The magnitude is the peak of the absolute samples, so zero means that the whole channel is
    // silent.
    for (int c = 1; c < 6; ++c)
        EXPECT_EQ (block.getMagnitude (c, 0, 32), 0.0f) << c;
}

TEST (PluginBaseAnswers, FixedAnswers)
{
    TestPlugin plugin;

    EXPECT_EQ (plugin.getInputChannelName (0), "1");
    EXPECT_EQ (plugin.getInputChannelName (1), "2");
    EXPECT_EQ (plugin.getOutputChannelName (0), "1");
    EXPECT_EQ (plugin.getOutputChannelName (1), "2");
    EXPECT_TRUE (plugin.isInputChannelStereoPair (0));
    EXPECT_TRUE (plugin.isOutputChannelStereoPair (1));
    EXPECT_TRUE (plugin.silenceInProducesSilenceOut());
    EXPECT_EQ (plugin.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (plugin.acceptsMidi());
    EXPECT_FALSE (plugin.producesMidi());
    EXPECT_TRUE (plugin.hasEditor());
    EXPECT_EQ (plugin.getNumPrograms(), 0);
    EXPECT_EQ (plugin.getCurrentProgram(), 0);
    EXPECT_EQ (plugin.getProgramName (0), "");
    // With no programs to choose from, selecting 3 and renaming 0 must leave both answers as they
    // were.
    plugin.setCurrentProgram (3);
    plugin.changeProgramName (0, "x");
    EXPECT_EQ (plugin.getCurrentProgram(), 0);
    EXPECT_EQ (plugin.getProgramName (0), "");
    EXPECT_EQ (plugin.getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin.getTotalNumOutputChannels(), 2);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
