// SPDX-License-Identifier: GPL-3.0-or-later

#include "PluginForms.h"

#include <stdexcept>

namespace formattests
{

namespace
{
    PluginForms* current = nullptr;

    juce::MemoryBlock blockOf (const std::vector<uint8_t>& bytes)
    {
        return juce::MemoryBlock (bytes.data(), bytes.size());
    }

    std::vector<uint8_t> bytesOf (const juce::MemoryBlock& block)
    {
        const auto* data = static_cast<const uint8_t*> (block.getData());
        return std::vector<uint8_t> (data, data + block.getSize());
    }

    // The host keeps an LV2 plug-in's state as Turtle text; JUCE's wrapper puts
    // the chunk into it as one base64 string property.
    juce::Range<int> stateStringIn (const juce::String& text)
    {
        const auto key = text.indexOf (juce::String (lv2Uri) + ":StateString>");

        if (key < 0)
            throw std::runtime_error ("no state string in the LV2 state: " + text.toStdString());

        const auto open = text.indexOfChar (key, '"');
        const auto close = text.indexOfChar (open + 1, '"');

        if (open < 0 || close < 0)
            throw std::runtime_error ("no state string in the LV2 state: " + text.toStdString());

        return { open + 1, close };
    }

    juce::String lv2StateText (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        return state.toString();
    }

    int bigEndianAt (const std::vector<uint8_t>& bytes, size_t offset)
    {
        if (offset + 4 > bytes.size())
            throw std::runtime_error ("VST3 state too short");

        return (int) juce::ByteOrder::bigEndianInt (bytes.data() + offset);
    }
}

PluginForms::PluginForms()
{
    current = this;
    lv2.searchPathsForPlugins (juce::FileSearchPath (juce::File (BRISVANTOLUMEN_LV2_BUNDLE).getParentDirectory().getFullPathName()),
                               false, false);
}

PluginForms::~PluginForms()
{
    current = nullptr;
}

PluginForms& PluginForms::get()
{
    if (current == nullptr)
        throw std::logic_error ("no PluginForms");

    return *current;
}

juce::AudioPluginFormat& PluginForms::formatOf (Form form)
{
    if (form == Form::vst3)
        return vst3;

    return lv2;
}

juce::PluginDescription PluginForms::describe (Form form)
{
    juce::OwnedArray<juce::PluginDescription> found;
    formatOf (form).findAllTypesForFile (found, form == Form::vst3 ? juce::String (BRISVANTOLUMEN_VST3_BUNDLE)
                                                                   : juce::String (lv2Uri));

    if (found.size() != 1)
        throw std::runtime_error (std::string ("the host finds ") + std::to_string (found.size())
                                  + " plug-ins in the " + nameOf (form) + " form");

    return *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> PluginForms::load (Form form)
{
    juce::String error;
    auto instance = formatOf (form).createInstanceFromDescription (describe (form), sampleRate, blockSize, error);

    if (instance == nullptr)
        throw std::runtime_error (std::string ("the host cannot load the ") + nameOf (form) + " form: " + error.toStdString());

    instance->enableAllBuses();
    instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

const char* nameOf (Form form)
{
    return form == Form::vst3 ? "VST3" : "LV2";
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;

    return nullptr;
}

std::vector<uint8_t> vst3ComponentState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;

    if (component == nullptr)
        throw std::runtime_error ("the host kept no VST3 component state");

    juce::MemoryBlock bytes;
    bytes.fromBase64Encoding (component->getAllSubText());
    return bytesOf (bytes);
}

void setVst3ComponentState (juce::AudioPluginInstance& instance, const std::vector<uint8_t>& bytes)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (blockOf (bytes).toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    instance.setStateInformation (block.getData(), (int) block.getSize());
}

std::vector<uint8_t> chunkOf (Form form, juce::AudioPluginInstance& instance)
{
    if (form == Form::lv2)
    {
        const auto text = lv2StateText (instance);
        juce::MemoryBlock chunk;
        chunk.fromBase64Encoding (text.substring (stateStringIn (text).getStart(), stateStringIn (text).getEnd()));
        return bytesOf (chunk);
    }

    // 'VstW', its header size, version and bypass; then a bank of the public
    // .fxb layout ('CcnK', size, 'FBCh', ...) whose chunk starts at 160.
    const auto state = vst3ComponentState (instance);

    if (bigEndianAt (state, 0) != (int) juce::ByteOrder::bigEndianInt ("VstW"))
        throw std::runtime_error ("the VST3 state does not start as a VST2 bank");

    const auto bank = (size_t) bigEndianAt (state, 4) + 8;
    const auto size = (size_t) bigEndianAt (state, bank + 156);

    if (bank + 160 + size > state.size())
        throw std::runtime_error ("the VST3 state's chunk overruns it");

    std::vector<uint8_t> chunk (state.begin() + (long) (bank + 160), state.begin() + (long) (bank + 160 + size));

    // JUCE's wrapper puts its own data (the host's bypass) behind the
    // plug-in's chunk: 8 zero bytes, the data, its size and an identifier.
    const std::string identifier = "JUCEPrivateData";
    const auto tail = identifier.size() + 8;

    if (chunk.size() >= tail + 8 && std::equal (identifier.begin(), identifier.end(), chunk.end() - (long) identifier.size()))
    {
        const auto privateSize = (size_t) juce::ByteOrder::littleEndianInt64 (chunk.data() + chunk.size() - tail);

        if (privateSize + tail + 8 <= chunk.size())
            chunk.resize (chunk.size() - tail - 8 - privateSize);
    }

    return chunk;
}

void restoreChunk (Form form, juce::AudioPluginInstance& instance, const std::vector<uint8_t>& chunk)
{
    if (form == Form::vst3)
    {
        setVst3ComponentState (instance, chunk);
        return;
    }

    const auto text = lv2StateText (instance);
    const auto range = stateStringIn (text);
    const auto replaced = text.replaceSection (range.getStart(), range.getLength(), blockOf (chunk).toBase64Encoding());
    const juce::MemoryBlock state (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
    instance.setStateInformation (state.getData(), (int) state.getSize());
}

} // namespace formattests
