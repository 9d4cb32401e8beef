// SPDX-License-Identifier: GPL-3.0-or-later

/*
    Threads. Outside playback (from construction, and from releaseResources()
    until prepareToPlay()) the set is in immediate mode: a host's change is
    applied on the thread that makes it, in a first-stage pass. During
    playback changes wait for the block prologue; a save flushes what still
    waits on its own thread, in a pass too. So whatever a realtime observer
    writes has one writer at a time: the thread holding the first stage.

    prepareToPlay() ends immediate mode, but a pass that a host thread began
    before may still be running when it returns. A plug-in that writes, in its
    own prepareToPlay(), what its realtime observers write (a filter's
    coefficients at the new rate) holds a ConcurrentParameterSet::
    ScopedFirstStage around that write, and reads the rate from a field of its
    own: JUCE's getSampleRate() is written by the wrappers from the host's
    thread without any claim.

    Hosts set and read parameters from any thread, the audio thread
    included; the editor changes them on the message thread. Every change is
    scheduled through the parameter set; the only state the base adds is the
    latest value of each parameter, which answers the host's reads until a
    block has applied it (see latestValues in the header).

    Edits in the plug-in's editor are the host's too: each is a gesture
    (begin, the values, end) sent through JUCE's legacy-parameter calls, which
    every wrapper turns into its format's own (VST2 audioMasterBeginEdit,
    audioMasterAutomate, audioMasterEndEdit; VST3 beginEdit, performEdit,
    endEdit), so that hosts show, record and save them. The control has
    scheduled the value with itself as sender, so JUCE is only told, never
    asked to set it; a host's own changes reach the editor through the set and
    send nothing back. A host that returns the value it was told (VST3 hosts
    do, in the next block's parameter queue) finds it equal to the latest one
    and schedules nothing. None of this runs on the audio thread: the
    gesture calls come from the message thread, and setParameter() only reads
    and writes atomics besides scheduling.
*/

#include "plugin-base/MarovelPluginBase.h"

#include "plugin-base/StateChunk.h"

#include "parameters/DataParameter.h"
#include "parameters/VoidParameter.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace marovel
{
juce::AudioProcessor::BusesProperties MarovelPluginBase::stereoInAndOut()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

MarovelPluginBase::MarovelPluginBase()
    : MarovelPluginBase (stereoInAndOut())
{
}

MarovelPluginBase::MarovelPluginBase (const BusesProperties& layout)
    : juce::AudioProcessor (layout)
{
    parameters.beginImmediateDispatch();
}

MarovelPluginBase::~MarovelPluginBase() = default;

void MarovelPluginBase::rememberDefaultValues()
{
    defaultValues.clear();

    for (size_t i = 0; i < parameters.size(); ++i)
        defaultValues.push_back (float (parameters[int (i)]->normalizedValue()));
}

void MarovelPluginBase::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Changes wait for blocks; only a gap of two whole blocks at the least
    // counts as blocks having stopped.
    auto stall = ConcurrentParameterSet::defaultStallTimeout;

    if (sampleRate > 0.0 && maximumExpectedSamplesPerBlock > 0)
        stall = std::max (stall, std::chrono::milliseconds ((long long) std::ceil (2000.0 * maximumExpectedSamplesPerBlock / sampleRate)));

    parameters.setStallTimeout (stall);
    parameters.endImmediateDispatch();
}

void MarovelPluginBase::releaseResources()
{
    parameters.beginImmediateDispatch();
}

void MarovelPluginBase::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    parameters.dispatchRealtimeEvents();

    const auto numSamples = buffer.getNumSamples();

    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        if (channel < buffer.getNumChannels())
            buffer.clear (channel, 0, numSamples);
}

void MarovelPluginBase::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    parameters.holdRealtimeEvents();
    juce::AudioProcessor::processBlockBypassed (buffer, midiMessages);
}

double MarovelPluginBase::getTailLengthSeconds() const { return 0.0; }
bool MarovelPluginBase::acceptsMidi() const { return false; }
bool MarovelPluginBase::producesMidi() const { return false; }
bool MarovelPluginBase::hasEditor() const { return true; }

Parameter* MarovelPluginBase::parameterAt (int index) const noexcept
{
    if (index < 0 || size_t (index) >= parameters.size())
        return nullptr;

    return parameters[index];
}

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

int MarovelPluginBase::getNumParameters()
{
    return int (parameters.size());
}

const juce::String MarovelPluginBase::getParameterName (int index)
{
    if (auto* parameter = parameterAt (index))
        return juce::String::fromUTF8 (parameter->name().c_str(), int (parameter->name().size()));

    return {};
}

MarovelPluginBase::LatestValue* MarovelPluginBase::latestValueOf (int index, const Parameter& parameter) noexcept
{
    if (size_t (index) >= latestValuesKept)
        return nullptr;

    // Only what a normalized value can set has a latest value to read back.
    auto& latest = latestValues[size_t (index)];
    auto takesNormalized = latest.takesNormalized.load (std::memory_order_relaxed);

    if (takesNormalized < 0)
    {
        takesNormalized = dynamic_cast<const DataParameter*> (&parameter) == nullptr
                                  && dynamic_cast<const VoidParameter*> (&parameter) == nullptr
                              ? 1
                              : 0;
        latest.takesNormalized.store (takesNormalized, std::memory_order_relaxed);
    }

    return takesNormalized != 0 ? &latest : nullptr;
}

void MarovelPluginBase::rememberLatest (LatestValue* latest, float normalizedValue) noexcept
{
    if (latest != nullptr)
    {
        latest->value.store (normalizedValue, std::memory_order_relaxed);
        latest->known.store (true, std::memory_order_release);
    }
}

// A restored chunk may hold values outside a parameter's range (the model
// keeps them as they are); what the host reads of them is held to the range.
float MarovelPluginBase::getParameter (int index)
{
    if (auto* parameter = parameterAt (index))
    {
        if (auto* latest = latestValueOf (index, *parameter); latest != nullptr && latest->known.load (std::memory_order_acquire))
            return latest->value.load (std::memory_order_relaxed);

        const auto normalized = parameter->normalizedValue();
        // NaN (the log of a frequency below 0) fails both tests and reads 0.
        return normalized >= 1.0 ? 1.0f : (normalized > 0.0 ? float (normalized) : 0.0f);
    }

    return 0.0f;
}

const juce::String MarovelPluginBase::getParameterText (int index)
{
    if (auto* parameter = parameterAt (index))
    {
        try
        {
            if (auto* latest = latestValueOf (index, *parameter); latest != nullptr && latest->known.load (std::memory_order_acquire))
            {
                const auto text = parameter->displayTextOf (parameter->storedValueOf (latest->value.load (std::memory_order_relaxed)));
                return juce::String::fromUTF8 (text.c_str(), int (text.size()));
            }

            const auto stored = parameter->Parameter::value();
            const auto held = std::isnan (stored) ? parameter->defaultValue()
                                                  : std::min (std::max (stored, parameter->minimum()), parameter->maximum());
            const auto text = held == stored ? parameter->displayText() : parameter->displayTextOf (held);
            return juce::String::fromUTF8 (text.c_str(), int (text.size()));
        }
        catch (const std::bad_alloc&)
        {
        }
    }

    return {};
}

juce::String MarovelPluginBase::getParameterText (int index, int maximumStringLength)
{
    const auto text = getParameterText (index);

    if (text.length() <= maximumStringLength || maximumStringLength <= 0)
        return maximumStringLength <= 0 ? juce::String() : text;

    // The end of a long text carries what tells it from others (a version's
    // number); a number's text ends in its unit.
    const auto isText = dynamic_cast<const DataParameter*> (parameterAt (index)) != nullptr;

    for (auto space = isText ? text.indexOfChar (' ') : -1; space >= 0; space = text.indexOfChar (space + 1, ' '))
        if (text.length() - space - 1 <= maximumStringLength)
            return text.substring (space + 1);

    return text.substring (0, maximumStringLength);
}

void MarovelPluginBase::setParameter (int index, float newValue)
{
    // A NaN or an infinity is no position on any control: nothing to apply.
    // Anything else is held to the controls' range; the model never clamps.
    if (auto* parameter = parameterAt (index); parameter != nullptr && std::isfinite (newValue))
    {
        const auto held = std::min (std::max (newValue, 0.0f), 1.0f);
        auto* latest = latestValueOf (index, *parameter);

        // What the host was told last, coming back, or a value it repeats.
        if (latest != nullptr && latest->known.load (std::memory_order_acquire)
            && latest->value.load (std::memory_order_relaxed) == held)
            return;

        try
        {
            parameters.setScaled (parameter, double (held), nullptr);
            rememberLatest (latest, held);
        }
        catch (const std::bad_alloc&)
        {
            // The host's call has nowhere to report it; the change is lost.
        }
    }
}

void MarovelPluginBase::setParameterValue (int index, double newValue)
{
    if (auto* parameter = parameterAt (index); parameter != nullptr && std::isfinite (newValue))
    {
        try
        {
            parameters.set (size_t (index), std::min (std::max (newValue, parameter->minimum()), parameter->maximum()), nullptr);
        }
        catch (const std::bad_alloc&)
        {
            // As in setParameter: the host's call has nowhere to report it.
        }
    }
}

bool MarovelPluginBase::isMetaParameter (int index) const
{
    if (auto* parameter = parameterAt (index))
        return dynamic_cast<const VoidParameter*> (parameter) == nullptr;

    return false;
}

juce::String MarovelPluginBase::getParameterID (int index)
{
    if (auto* parameter = parameterAt (index))
        return juce::String (parameter->safeName());

    return juce::String (index);
}

float MarovelPluginBase::getParameterDefaultValue (int index)
{
    if (index >= 0 && size_t (index) < defaultValues.size())
        return defaultValues[size_t (index)];

    return 0.0f;
}

juce::AudioProcessorParameter::Category MarovelPluginBase::getParameterCategory (int index) const
{
    // VST2 hosts read meters as not automatable, and the VST2 form's
    // answers are fixed.
    if (wrapperType != wrapperType_VST && dynamic_cast<const DataParameter*> (parameterAt (index)) != nullptr)
        return juce::AudioProcessorParameter::otherMeter;

    return juce::AudioProcessorParameter::genericParameter;
}

const juce::String MarovelPluginBase::getInputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

const juce::String MarovelPluginBase::getOutputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

bool MarovelPluginBase::isInputChannelStereoPair (int) const { return true; }
bool MarovelPluginBase::isOutputChannelStereoPair (int) const { return true; }
bool MarovelPluginBase::silenceInProducesSilenceOut() const { return true; }

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

int MarovelPluginBase::getNumPrograms() { return 0; }
int MarovelPluginBase::getCurrentProgram() { return 0; }
void MarovelPluginBase::setCurrentProgram (int) {}
const juce::String MarovelPluginBase::getProgramName (int) { return {}; }
void MarovelPluginBase::changeProgramName (int, const juce::String&) {}

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

void MarovelPluginBase::editorGestureBegan (int index)
{
    if (parameterAt (index) != nullptr)
        beginParameterChangeGesture (index);
}

void MarovelPluginBase::editorChangedParameter (int index, float normalizedValue)
{
    auto* parameter = parameterAt (index);

    if (parameter == nullptr)
        return;

    rememberLatest (latestValueOf (index, *parameter), normalizedValue);
    sendParamChangeMessageToListeners (index, normalizedValue);
}

void MarovelPluginBase::editorGestureEnded (int index)
{
    if (parameterAt (index) == nullptr)
        return;

    endParameterChangeGesture (index);

    // The wrapper sends the host its update-display notice asynchronously, from the message thread.
    updateHostDisplay (ChangeDetails().withParameterInfoChanged (true));
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

void MarovelPluginBase::getStateInformation (juce::MemoryBlock& destData)
{
    // Changes still waiting for a block (none came, or the host bypasses)
    // belong in the chunk: a host that saves right after a change keeps it.
    parameters.flushRealtimeEvents();

    try
    {
        StateChunk::save (parameters, getName(), destData);
    }
    catch (const std::bad_alloc&)
    {
        destData.reset();
    }
}

void MarovelPluginBase::setStateInformation (const void* data, int sizeInBytes)
{
    try
    {
        StateChunk::restore (parameters, getName(), data, sizeInBytes);
    }
    catch (const std::bad_alloc&)
    {
        // Whatever was scheduled before memory ran out stays scheduled.
    }

    for (auto& latest : latestValues)
        latest.known.store (false, std::memory_order_relaxed);
}
}
