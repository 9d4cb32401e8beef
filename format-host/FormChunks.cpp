// SPDX-License-Identifier: GPL-3.0-or-later

#include "FormChunks.h"

#include "pluginterfaces/vst2.x/vstfxstore.h"

#include <cstddef>
#include <optional>
#include <stdexcept>

namespace formathost
{

namespace
{
    juce::MemoryBlock blockOf (const std::vector<uint8_t>& bytes)
    {
        return juce::MemoryBlock (bytes.data(), bytes.size());
    }

    std::vector<uint8_t> bytesOf (const juce::MemoryBlock& block)
    {
        const auto* data = static_cast<const uint8_t*> (block.getData());
        return std::vector<uint8_t> (data, data + block.getSize());
    }

    juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        return state;
    }

    // The host keeps an LV2 plug-in's state as Turtle text; JUCE's wrapper
    // puts the chunk into it as one base64 string property under the
    // plug-in's URI. Empty when the text has none.
    std::optional<juce::Range<int>> stateStringIn (const juce::String& text, const juce::String& uri)
    {
        // The closing bracket is part of the search, so a property whose name merely begins with
        // StateString does not match.
        const auto key = text.indexOf (uri + ":StateString>");

        if (key < 0)
            return std::nullopt;

        const auto open = text.indexOfChar (key, '"');
        const auto close = open < 0 ? -1 : text.indexOfChar (open + 1, '"');

        if (close < 0)
            return std::nullopt;

        // Both quotes are left out: quotes at 40 and 50 give 41 to 50, nine characters. Two
        // adjacent quotes give an empty range, which still counts as found.
        return juce::Range<int> { open + 1, close };
    }

    // For an LV2 plug-in JUCE keeps the URI in this field, where file-based formats have a path.
    juce::String lv2UriOf (juce::AudioPluginInstance& instance)
    {
        return instance.getPluginDescription().fileOrIdentifier;
    }

    // Throws rather than read past the end, since the offset may itself come from the state, as in
    // chunkOfVst2Bank().
    uint32_t bigEndianAt (const std::vector<uint8_t>& bytes, size_t offset)
    {
        if (offset + 4 > bytes.size())
            throw std::runtime_error ("the VST3 state's bank is cut short");

        return juce::ByteOrder::bigEndianInt (bytes.data() + offset);
    }

    // 'VstW', its header size, version and bypass; then a bank of the public
    // .fxb layout ('CcnK', size, 'FBCh', ...) with the chunk.
    std::vector<uint8_t> chunkOfVst2Bank (const std::vector<uint8_t>& state)
    {
        // The header size does not count the 8 bytes of 'VstW' and of the size field itself: a
        // header size of 8 puts the bank at 16.
        const auto bank = (size_t) bigEndianAt (state, 4) + 8;
        // The public layout has 156 bytes before the chunk's size and 160 before the chunk, so a
        // bank at 16 has them at 172 and 176.
        const auto start = bank + offsetof (fxBank, content.data.chunk);
        const auto size = (size_t) bigEndianAt (state, bank + offsetof (fxBank, content.data.size));

        if (start + size > state.size())
            throw std::runtime_error ("the VST3 state's chunk overruns it");

        std::vector<uint8_t> chunk (state.begin() + (long) start, state.begin() + (long) (start + size));

        // JUCE's wrapper puts its own data (the host's bypass) behind the
        // plug-in's chunk: 8 zero bytes, the data, its size and an identifier.
        const std::string identifier = "JUCEPrivateData";
        // 15 characters of identifier and the 8-byte size before them make 23; the 8 zero bytes in
        // front of the data are counted separately below.
        const auto tail = identifier.size() + 8;

        if (chunk.size() >= tail + 8 && std::equal (identifier.begin(), identifier.end(), chunk.end() - (long) identifier.size()))
        {
            // Little-endian, unlike the bank's own fields. A chunk of 151 bytes with 20 private
            // ones loses 23, 8 and 20, which leaves the plug-in's 100.
            const auto privateSize = (size_t) juce::ByteOrder::littleEndianInt64 (chunk.data() + chunk.size() - tail);

            if (privateSize + tail + 8 <= chunk.size())
                chunk.resize (chunk.size() - tail - 8 - privateSize);
        }

        return chunk;
    }
}

std::vector<uint8_t> vst3ComponentState (juce::AudioPluginInstance& instance)
{
    const auto state = stateOf (instance);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;

    if (component == nullptr)
        throw std::runtime_error ("the host kept no VST3 component state");

    juce::MemoryBlock bytes;
    // MemoryBlock has a base64 form of its own, with the byte count in front, so the text has to
    // come from toBase64Encoding() and not from a standard encoder.
    bytes.fromBase64Encoding (component->getAllSubText());
    return bytesOf (bytes);
}

void setVst3ComponentState (juce::AudioPluginInstance& instance, const std::vector<uint8_t>& bytes)
{
    juce::XmlElement state ("VST3PluginState");
    // The component is the only child written, so a separate controller state that the host may
    // have saved is not carried over.
    state.createNewChildElement ("IComponent")->addTextElement (blockOf (bytes).toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    instance.setStateInformation (block.getData(), (int) block.getSize());
}

std::vector<uint8_t> chunkOf (Form form, juce::AudioPluginInstance& instance)
{
    if (form == Form::lv2)
    {
        const auto state = stateOf (instance);
        const auto text = state.toString();
        const auto range = stateStringIn (text, lv2UriOf (instance));

        // Without a state string the whole Turtle text is the chunk; restoreChunk() hands it back
        // unwrapped in the same case.
        if (! range)
            return bytesOf (state);

        juce::MemoryBlock chunk;
        chunk.fromBase64Encoding (text.substring (range->getStart(), range->getEnd()));
        return bytesOf (chunk);
    }

    const auto state = vst3ComponentState (instance);

    // The length is tested first because bigEndianAt() throws below 4 bytes, and so short a state
    // is still returned as it is.
    if (state.size() >= 4 && bigEndianAt (state, 0) == juce::ByteOrder::bigEndianInt ("VstW"))
        return chunkOfVst2Bank (state);

    return state;
}

void restoreChunk (Form form, juce::AudioPluginInstance& instance, const std::vector<uint8_t>& chunk)
{
    // JUCE's VST3 wrapper takes a VST2 chunk as the component's state.
    if (form == Form::vst3)
    {
        setVst3ComponentState (instance, chunk);
        return;
    }

    // The instance's present state serves as the template: only the text between the quotes is
    // exchanged, and the rest of the Turtle stays as the host wrote it.
    const auto text = stateOf (instance).toString();
    const auto range = stateStringIn (text, lv2UriOf (instance));

    if (! range)
    {
        instance.setStateInformation (chunk.data(), (int) chunk.size());
        return;
    }

    const auto replaced = text.replaceSection (range->getStart(), range->getLength(), blockOf (chunk).toBase64Encoding());
    // The size is in bytes, not characters, and leaves out the terminating zero.
    const juce::MemoryBlock state (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
    instance.setStateInformation (state.getData(), (int) state.getSize());
}

} // namespace formathost
