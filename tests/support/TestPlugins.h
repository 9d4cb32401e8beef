// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "plugin-base/MarovelPluginBase.h"
#include "parameters/ParameterObserver.h"
#include "tests/support/Samples.h"
#include "tests/support/StateChunkBytes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

/** A plug-in base with whatever parameters a test adds. */
class TestPlugin : public marovel::MarovelPluginBase
{
public:
    TestPlugin() = default;
    TestPlugin (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
        : MarovelPluginBase (BusesProperties().withInput ("Input", input, true).withOutput ("Output", output, true))
    {
    }

    const juce::String getName() const override { return "TestPlugin"; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    // Builds a parameter of the given type from the forwarded arguments, registers it and returns
    // it under its own type, so that a test can go on using it directly.
    template <typename ParameterType, typename... Args>
    ParameterType* add (Args&&... args)
    {
        auto* p = new ParameterType (std::forward<Args> (args)...);
        parameters.add (p);
        return p;
    }
};

/** Chunk bytes: header, text, zero byte; the length field as the text's
    length unless given.
*/
inline std::vector<char> makeChunk (const std::string& text, long long lengthField = -1)
{
    // The length is a long long so that -1 can mean "not given" while 0xffffffff remains a usable
    // field value. makeChunk ("abc") writes 3; makeChunk ("abc", 100) writes 100 before the same
    // three characters.
    const auto bytes = testsupport::stateChunkBytes (text, uint32_t (lengthField < 0 ? (long long) text.size() : lengthField));
    return { bytes.begin(), bytes.end() };
}

// The text of a chunk, cut out by the chunk's real size and not by its length field.
inline std::string chunkText (const juce::MemoryBlock& chunk)
{
    // 4 bytes of mark, 4 of length and the closing zero make 9, the size of a chunk with no text.
    // A 12-byte chunk thus holds 3 characters, from offset 8.
    if (chunk.getSize() < 9)
        return {};

    return std::string (static_cast<const char*> (chunk.getData()) + 8, chunk.getSize() - 9);
}

// Hands the bytes over through the call a host uses to restore a session.
inline void restore (juce::AudioProcessor& plugin, const std::vector<char>& bytes)
{
    plugin.setStateInformation (bytes.data(), int (bytes.size()));
}

/** Stereo noise in -1..1, the same for the same seed. */
inline juce::AudioBuffer<float> noise (int numSamples, int seed = 1)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    const auto channels = testsupport::noiseChannels (2, (size_t) numSamples, (unsigned) seed, 1.0f);

    // The noise is drawn channel by channel, so the right channel's values depend on numSamples as
    // well as on the seed.
    for (int c = 0; c < 2; ++c)
        buffer.copyFrom (c, 0, channels[(size_t) c].data(), numSamples);

    return buffer;
}

// True when no sample is a NaN or an infinity, and so also for an empty buffer.
inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;

    return true;
}

// Compares shape first, then bits: 0 and -0 differ, while two NaNs of the same bits are equal.
inline bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // The loop below reads b by a's sizes, so they must agree before it starts.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * size_t (a.getNumSamples())) != 0)
            return false;

    return true;
}
