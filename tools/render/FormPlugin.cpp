// SPDX-License-Identifier: GPL-3.0-or-later

#include "FormPlugin.h"

#include "FormChunks.h"

#include <algorithm>
#include <stdexcept>

namespace render
{

FormPlugin::FormPlugin (const Choice& choice, double sampleRate, int blockSize)
    : rate (sampleRate), maxBlock (blockSize)
{
    const auto description = find (choice);
    form = formathost::formOf (description);

    juce::String error;
    instance = host.create (description, sampleRate, blockSize, error);

    if (instance == nullptr)
        throw std::runtime_error ("cannot load " + (choice.bundlePath.empty() ? choice.lv2Uri : choice.bundlePath)
                                  + ": " + error.toStdString());

    // Opened but stopped until the first render, as the raw host leaves a
    // VST2 module: a stopped plug-in takes settings at once.
    instance->setNonRealtime (true);
    instance->releaseResources();

    // The bypass switch that the VST3 and LV2 forms give the host (JUCE's
    // wrappers add one) is no setting of the effect's; the VST2 form has none.
    const auto* bypass = instance->getBypassParameter();

    for (auto* parameter : instance->getParameters())
        if (parameter != bypass)
            parameters.push_back (parameter);

    const auto units = form == formathost::Form::lv2 ? host.lv2UnitsOf (description.fileOrIdentifier)
                                                     : std::map<juce::String, juce::String>();

    for (auto* parameter : parameters)
    {
        const auto unit = units.find (parameter->getName (1024));
        labels.push_back (unit != units.end() ? unit->second.toStdString() : std::string());
    }

    channels.setSize (std::max ({ 1, numInputs(), numOutputs() }), blockSize);
}

FormPlugin::~FormPlugin()
{
    if (instance != nullptr && active)
        instance->releaseResources();

    instance.reset();
}

juce::PluginDescription FormPlugin::find (const Choice& choice)
{
    if (choice.bundlePath.empty())
    {
        if (auto description = host.findLv2 (choice.lv2Uri, host.lv2SearchPath()))
            return *description;

        throw std::runtime_error ("no LV2 plug-in " + choice.lv2Uri + " in " + host.lv2SearchPath().toStringWithSeparator (":").toStdString());
    }

    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (choice.bundlePath));
    const auto bundleForm = formathost::formOfBundle (bundle);

    if (! bundle.isDirectory())
        throw std::runtime_error ("cannot load " + choice.bundlePath + ": no such bundle");

    if (! bundleForm)
        throw std::runtime_error ("cannot load " + choice.bundlePath + ": not a VST3 or LV2 bundle");

    const auto found = host.findInBundle (*bundleForm, bundle);

    if (found.isEmpty())
        throw std::runtime_error ("cannot load " + choice.bundlePath + ": the " + formathost::nameOf (*bundleForm)
                                  + " bundle holds no plug-in this host can load");

    if (found.size() > 1)
    {
        std::string uris;

        for (const auto* description : found)
            uris += (uris.empty() ? "" : ", ") + description->fileOrIdentifier.toStdString();

        throw std::runtime_error (choice.bundlePath + " holds " + std::to_string (found.size())
                                  + " plug-ins; name one with --lv2 URI and the bundle's folder in LV2_PATH: " + uris);
    }

    return *found[0];
}

std::string FormPlugin::name()
{
    return instance->getName().toStdString();
}

int FormPlugin::numInputs()
{
    return instance->getTotalNumInputChannels();
}

int FormPlugin::numOutputs()
{
    return instance->getTotalNumOutputChannels();
}

int FormPlugin::numParameters()
{
    return (int) parameters.size();
}

std::string FormPlugin::parameterName (int index)
{
    return parameters[(size_t) index]->getName (1024).toStdString();
}

std::string FormPlugin::parameterDisplay (int index)
{
    auto* parameter = parameters[(size_t) index];
    return parameter->getText (parameter->getValue(), 1024).toStdString();
}

std::string FormPlugin::parameterLabel (int index)
{
    if (! labels[(size_t) index].empty())
        return labels[(size_t) index];

    return parameters[(size_t) index]->getLabel().toStdString();
}

float FormPlugin::getParameter (int index)
{
    return parameters[(size_t) index]->getValue();
}

void FormPlugin::setParameter (int index, float normalized)
{
    parameters[(size_t) index]->setValue (normalized);

    // JUCE's LV2 hosting writes a control port with the next block, and its
    // prepareToPlay (a new instance, given the old one's state) drops a
    // value no block has carried yet: a stopped plug-in gets one at once.
    if (form == formathost::Form::lv2 && ! active)
        processSilence();
}

std::vector<uint8_t> FormPlugin::getChunk()
{
    exchangeValues();
    return formathost::chunkOf (form, *instance);
}

void FormPlugin::setChunk (const std::vector<uint8_t>& chunk)
{
    formathost::restoreChunk (form, *instance, chunk);
    exchangeValues();
}

void FormPlugin::exchangeValues()
{
    // An LV2 host and plug-in pass values to each other only with a block:
    // the host's settings go in with it and the values of a restored state
    // come back. A block of silence while stopped; the render starts afresh.
    if (form != formathost::Form::lv2 || active)
        return;

    resume();
    processSilence();
    suspend();
}

void FormPlugin::resume()
{
    if (! active)
        instance->prepareToPlay (rate, maxBlock);

    active = true;
}

void FormPlugin::suspend()
{
    if (active)
        instance->releaseResources();

    active = false;
}

void FormPlugin::processSilence()
{
    channels.clear();
    midi.clear();
    juce::AudioBuffer<float> block (channels.getArrayOfWritePointers(), channels.getNumChannels(), maxBlock);
    instance->processBlock (block, midi);
}

void FormPlugin::process (float* const* inputs, float* const* outputs, int numSamples)
{
    const auto ins = numInputs(), outs = numOutputs();

    for (int c = 0; c < channels.getNumChannels(); ++c)
    {
        if (c < ins)
            channels.copyFrom (c, 0, inputs[c], numSamples);
        else
            channels.clear (c, 0, numSamples);
    }

    midi.clear();
    juce::AudioBuffer<float> block (channels.getArrayOfWritePointers(), channels.getNumChannels(), numSamples);
    instance->processBlock (block, midi);

    for (int c = 0; c < outs; ++c)
        std::copy_n (channels.getReadPointer (c), numSamples, outputs[c]);
}

} // namespace render
