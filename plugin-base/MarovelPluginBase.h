// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "parameters/ConcurrentParameterSet.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

namespace marovel
{
/** The base of the maker's plug-ins: a JUCE AudioProcessor that owns the
        plug-in's ConcurrentParameterSet and answers every host question about
        parameters, programs, channels and state from it.

        A plug-in adds its parameters to `parameters` in its constructor (the
        order of adding is the host's parameter index), names itself, makes an
        editor, and calls MarovelPluginBase::processBlock() at the start of its
        own processBlock().

        Host parameter changes are scheduled through the set, never written
        directly: between prepareToPlay() and releaseResources() they wait for
        the next block; otherwise they are applied on the calling thread. An
        index outside the set is answered with 0 or an empty text and a set is
        ignored, as is a value that is not a finite number, so a confused host
        cannot make the plug-in throw. A host's value is held to 0..1 before it
        is scheduled; what the host reads back (the normalized value, the
        display text) is that of the stored value held to its parameter's
        range, so a chunk with values out of range never shows the host NaN,
        infinities or endless digits.

        Once the host or the editor has given a parameter a value, that is
        what the host reads back (getParameter(), getParameterText()) from
        the moment the call returns, though the audio uses it only from the
        next block, until a restored chunk gives it another; a value equal to
        that latest one schedules nothing. Edits in the editor reach the host
        as gestures (see editorGestureBegan()).
    */
class MarovelPluginBase : public juce::AudioProcessor
{
public:
    ~MarovelPluginBase() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    /** Applies the queued parameter changes and clears the outputs that have
            no input behind them. MIDI is neither read nor written.
        */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    /** A block the host bypasses: the changes stay queued until it processes
            again (or saves). Then JUCE's own bypass.
        */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool hasEditor() const override;

    // Legacy parameter interface: JUCE's VST2 wrapper wraps these in
    // LegacyAudioParameter objects because the plug-in declares no
    // AudioProcessorParameter of its own.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    int getNumParameters() override;
    const juce::String getParameterName (int index) override;
    using juce::AudioProcessor::getParameterName;
    float getParameter (int index) override;
    const juce::String getParameterText (int index) override;
    /** The text, or when it is longer than maximumStringLength characters:
            for a text parameter its last words that fit (of "Brisvantolumen
            version 2.0.0" in 13, "version 2.0.0"), else, or when not even the
            last word fits, its start.
        */
    juce::String getParameterText (int index, int maximumStringLength) override;
    void setParameter (int index, float newValue) override;
    bool isMetaParameter (int index) const override;

    /** setParameter() for a host that speaks the parameter's own units (what
            Parameter::setValue() takes): the value is held to the parameter's
            range and scheduled the same way. Not a finite number: ignored.
        */
    void setParameterValue (int index, double newValue);

    /** The parameter's safe name: what VST3 and LV2 hosts key it by. */
    juce::String getParameterID (int index) override;
    /** The normalized value the parameter held when rememberDefaultValues() ran. */
    float getParameterDefaultValue (int index) override;
    /** Outside VST2, a parameter that no normalized value can set (a text)
            is a read-only display, so hosts neither automate nor offer it.
        */
    juce::AudioProcessorParameter::Category getParameterCategory (int index) const override;

    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int index) const override;
    bool isOutputChannelStereoPair (int index) const override;
    bool silenceInProducesSilenceOut() const override;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    /** The state chunk of every parameter, tagged with getName(). */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Schedules the values of a chunk saved by this plug-in and applies them
            on the calling thread (or, during playback, leaves them to the audio
            thread if it is dispatching at that moment). Anything else is ignored.
        */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** For the plug-in's own editor, on the message thread: the user has
            begun to change the parameter at index (a drag, a click, a key).
            The host hears it as the beginning of a gesture.
        */
    void editorGestureBegan (int index);

    /** For the plug-in's own editor, on the message thread: within a
            gesture, a control has scheduled normalizedValue for the parameter
            at index with itself as sender. The host hears the value (VST2
            audioMasterAutomate, VST3 performEdit) and reads it back from now.
        */
    void editorChangedParameter (int index, float normalizedValue);

    /** For the plug-in's own editor, on the message thread: the gesture on
            the parameter at index has ended. The host hears the end, and is
            told that the plug-in's state changed (VST2: update display), so
            that it marks the project modified.
        */
    void editorGestureEnded (int index);

    /** The plug-in's parameters; the set owns them. */
    ConcurrentParameterSet parameters;

protected:
    /** Stereo input and output. */
    MarovelPluginBase();
    explicit MarovelPluginBase (const BusesProperties& layout);

    /** A plug-in calls this at the end of its constructor, once every
            parameter holds its default, for the hosts that offer a reset.
        */
    void rememberDefaultValues();

private:
    static BusesProperties stereoInAndOut();
    Parameter* parameterAt (int index) const noexcept;

    std::vector<float> defaultValues;

    // The latest normalized value the host or the editor gave each of the
    // first parameters, for what the host reads back before a block has
    // applied it. value is stored before known (release), read after it
    // (acquire); of two writers at once the later store wins, as in the
    // queue. Cleared (relaxed) when a chunk is restored: from then on the
    // host reads what the parameters hold.
    struct LatestValue
    {
        std::atomic<float> value { 0.0f };
        std::atomic<bool> known { false };

        // Whether the parameter at this index takes a normalized value at
        // all, asked once (two dynamic_casts across the module's type
        // information cost more than the rest of a host's change); -1 until
        // then. relaxed: it follows from the parameter's type alone, so
        // threads that ask at once store the same answer.
        std::atomic<signed char> takesNormalized { -1 };
    };

    static constexpr size_t latestValuesKept = 64;
    std::array<LatestValue, latestValuesKept> latestValues;

    // parameter is the one at index.
    LatestValue* latestValueOf (int index, const Parameter& parameter) noexcept;
    static void rememberLatest (LatestValue* latest, float normalizedValue) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarovelPluginBase)
};
}
