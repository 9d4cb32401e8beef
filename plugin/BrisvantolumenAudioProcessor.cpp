// SPDX-License-Identifier: GPL-3.0-or-later

/*
    Who recalculates the filter's coefficients.

    The kernel takes one writer at a time (ValleyFilterKernel.cpp). Here every
    recalculation runs while its thread holds the parameter set's first
    stage: parameterChanged() is a realtime observer, so the set calls it only
    from inside a pass (a block's, a save's or restore's flush, a change
    applied on its own thread in immediate mode, the dispatcher thread's
    flush after blocks stopped), and prepareToPlay() takes the same claim
    with a ScopedFirstStage around its own recalculation, waiting for a pass
    that another thread began before. prepareToPlay() runs while no block is
    processed, so that wait is never the audio thread's.

    The sample rate they compute at is filterRate, written under that claim,
    never JUCE's getSampleRate(), which a wrapper writes from the host's
    thread while a change may be applied on another.
*/

#include "plugin/BrisvantolumenAudioProcessor.h"

#include "plugin/PluginEditor.h"
#include "plugin/Resources.h"
#include "plugin/dsp/FilterParameters.h"
#include "plugin/dsp/ValleyParameter.h"

#include "plugin-base/StateChunkText.h"

#include "parameters/StringParameter.h"

#include <cmath>
#include <memory>

namespace
{
const juce::String pluginName (JucePlugin_Name);
const std::string versionText = JucePlugin_Name " version " JucePlugin_VersionString;

template <typename ParameterType>
ParameterType* adopt (marovel::ParameterSet& set, std::unique_ptr<ParameterType> parameter)
{
    auto* raw = parameter.get();

    if (set.add (raw) == raw)
        parameter.release();

    return raw;
}
}

BrisvantolumenAudioProcessor::BrisvantolumenAudioProcessor()
    : frequency (adopt (parameters, std::make_unique<marovel::FrequencyParameter> (FilterParameters::frequencyName,
                                                                                   FilterParameters::frequencyMinimum,
                                                                                   FilterParameters::frequencyMaximum,
                                                                                   FilterParameters::frequencyDefault))),
      resonance (adopt (parameters, std::make_unique<marovel::FloatParameter> (FilterParameters::resonanceName,
                                                                               FilterParameters::resonanceMinimum,
                                                                               FilterParameters::resonanceMaximum,
                                                                               FilterParameters::resonanceDefault))),
      valleySize (adopt (parameters, std::make_unique<ValleyParameter> (FilterParameters::valleySizeName))),
      kernel (*frequency, *resonance, *valleySize)
{
    for (size_t i = 0; i < parameters.size(); ++i)
        parameters[int (i)]->addObserver (this);

    adopt (parameters, std::make_unique<marovel::StringParameter> (marovel::StateChunkText::versionParameterName, versionText));

    if (wrapperType == wrapperType_VST || wrapperType == wrapperType_VST3 || wrapperType == wrapperType_LV2)
        quietMessageThread = std::make_unique<juce::SharedResourcePointer<QuietMessageThread>>();
    rememberDefaultValues();
}

BrisvantolumenAudioProcessor::~BrisvantolumenAudioProcessor()
{
    // The set's background thread lives until the base is destroyed, after
    // this object's observer part: it must not find that part in a list.
    for (auto* parameter : { static_cast<marovel::Parameter*> (frequency),
                             static_cast<marovel::Parameter*> (resonance),
                             static_cast<marovel::Parameter*> (valleySize) })
        parameter->removeObserver (this);
}

const juce::String BrisvantolumenAudioProcessor::getName() const
{
    return pluginName;
}

void BrisvantolumenAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    MarovelPluginBase::prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);

    // Hosts set the rate before preparing; a caller that did not still reads
    // this rate from getSampleRate().
    setRateAndBufferSizeDetails (sampleRate, maximumExpectedSamplesPerBlock);

    {
        const marovel::ConcurrentParameterSet::ScopedFirstStage stage (parameters);
        filterRate.store (sampleRate, std::memory_order_relaxed);
        recalculateCoefficients();
    }

    reset();
}

void BrisvantolumenAudioProcessor::releaseResources()
{
    MarovelPluginBase::releaseResources();
}

void BrisvantolumenAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    MarovelPluginBase::processBlock (buffer, midiMessages);
    kernel.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

void BrisvantolumenAudioProcessor::reset()
{
    kernel.reset();
}

juce::AudioProcessorEditor* BrisvantolumenAudioProcessor::createEditor()
{
    decodedImages->publish();
    return new PluginEditor (this, parameters, createResourceCache());
}

void BrisvantolumenAudioProcessor::prepareHighResolutionImages()
{
    decodedImages->publishHighResolution();
}

bool BrisvantolumenAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return layout.inputBuses.size() == 1
           && layout.outputBuses.size() == 1
           && layout.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
           && layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

bool BrisvantolumenAudioProcessor::wantsRealtimeNotification() const
{
    return true;
}

void BrisvantolumenAudioProcessor::parameterChanged (const marovel::Parameter*)
{
    recalculateCoefficients();
}

void BrisvantolumenAudioProcessor::recalculateCoefficients() noexcept
{
    jassert (parameters.isFirstStageHeldHere());
    kernel.recalculateCoefficients (filterRate.load (std::memory_order_relaxed));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BrisvantolumenAudioProcessor();
}
