// SPDX-License-Identifier: GPL-3.0-or-later

#include "plugin/BrisvantolumenAudioProcessor.h"

#include "plugin/PluginEditor.h"
#include "plugin/Resources.h"
#include "plugin/dsp/ValleyParameter.h"

#include "parameters/StringParameter.h"

#include <cmath>
#include <memory>

namespace
{
const juce::String pluginName (JucePlugin_Name);
const std::string versionText = JucePlugin_Name " version " JucePlugin_VersionString;

// The resonance range is defined in single precision.
const double resonanceMinimum = double (0.1f);
const double resonanceMaximum = double (std::sqrt (2.0f));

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
    : frequency (adopt (parameters, std::make_unique<marovel::FrequencyParameter> ("Frequency", 400.0, 1400.0, double (400.0f)))),
      resonance (adopt (parameters, std::make_unique<marovel::FloatParameter> ("Resonance", resonanceMinimum, resonanceMaximum, 1.0))),
      valleySize (adopt (parameters, std::make_unique<ValleyParameter> ("Valley Size"))),
      kernel (*frequency, *resonance, *valleySize)
{
    for (size_t i = 0; i < parameters.size(); ++i)
        parameters[int (i)]->addObserver (this);

    adopt (parameters, std::make_unique<marovel::StringParameter> ("Version", versionText));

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

    // Hosts set the rate before preparing; a caller that did not still gets
    // later parameter changes computed at this rate.
    setRateAndBufferSizeDetails (sampleRate, maximumExpectedSamplesPerBlock);

    kernel.recalculateCoefficients (sampleRate);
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
    // The pixels are decoded while the editor is built, and are all there once it is.
    const auto decoding = decodedImages->publish();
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
    kernel.recalculateCoefficients (getSampleRate());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BrisvantolumenAudioProcessor();
}
