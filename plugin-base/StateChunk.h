// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace marovel
{
class ConcurrentParameterSet;
class ParameterSet;

/** The plug-in's state chunk, in the layout of StateChunkText.h: a header,
        then a one-line XML element, tagged with the plug-in's name, that holds
        one attribute per parameter, and a zero byte.
    */
namespace StateChunk
{
    /** Replaces destination's contents with the chunk of every parameter in
            the set (the version text, StateChunkText::versionParameterName,
            excepted).
        */
    void save (const ParameterSet& parameters, const juce::String& tag, juce::MemoryBlock& destination);

    /** Schedules, with no sender, the values that a chunk holds for the set's
            parameters, then runs the set's realtime stage on the calling thread.
            Bytes that are not a chunk with this tag (compared ignoring ASCII case)
            change nothing.
        */
    void restore (ConcurrentParameterSet& parameters, const juce::String& tag, const void* data, int sizeInBytes);

    /** Writes the element in the chunk layout into destination. */
    void writeXml (const juce::XmlElement& element, juce::MemoryBlock& destination);

    /** Reads the element of a chunk, or null when the bytes hold none. */
    std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);

    /** A number as the chunk writes it: general notation, up to 20
            significant digits, no trailing zeros ("400", "1", "0.5").
        */
    std::string formatNumber (double value);

    /** Reads a number attribute's text: one whole number in decimal or
            exponent notation, "inf" or "infinity", with an optional sign and
            white space around it; an overflow reads as an infinity. Anything
            else (no number, a number followed by more text, a number cut off
            within its exponent) reads as NaN. The digits are converted exactly,
            so that every number formatNumber() writes reads back bit for bit.
        */
    double parseNumber (const juce::String& text) noexcept;
}
}
