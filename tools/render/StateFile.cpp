// SPDX-License-Identifier: GPL-3.0-or-later

#include "StateFile.h"

#include "PluginSession.h"
#include "plugin-base/StateChunkText.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

namespace render
{

namespace
{
    using marovel::StateChunkText::headerSize;

    uint32_t littleEndianAt (const std::vector<uint8_t>& bytes, size_t at) noexcept
    {
        return marovel::StateChunkText::littleEndianAt (bytes.data(), at);
    }

    /** The element of a chunk, read as the plug-in reads it; null when the
        bytes hold none. */
    std::unique_ptr<juce::XmlElement> readXml (const std::vector<uint8_t>& chunk)
    {
        const auto text = marovel::StateChunkText::textOf (chunk.data(), chunk.size());

        if (! text)
            return {};

        return juce::parseXML (juce::String::fromUTF8 (text->data(), (int) text->size()));
    }

    /** "RIFF" for printable bytes, else "0x12 0x34 ...". */
    std::string shownBytes (const std::vector<uint8_t>& bytes, size_t count)
    {
        std::string text, hex;
        bool printable = true;

        for (size_t i = 0; i < count && i < bytes.size(); ++i)
        {
            printable = printable && std::isprint (bytes[i]) != 0;
            text += (char) bytes[i];
            char code[8];
            std::snprintf (code, sizeof (code), "%s0x%02x", i == 0 ? "" : " ", bytes[i]);
            hex += code;
        }

        return printable ? "\"" + text + "\"" : hex;
    }

    bool isNumber (const juce::String& text)
    {
        const auto* start = text.toRawUTF8();
        char* end = nullptr;
        const auto value = std::strtod (start, &end);
        return end != start && *end == 0 && std::isfinite (value);
    }

    std::string headerProblem (const std::vector<uint8_t>& chunk, const std::vector<uint8_t>& own)
    {
        if (chunk.size() <= headerSize)
            return std::to_string (chunk.size()) + " bytes, too short for the " + std::to_string (headerSize)
                   + "-byte header and a text";

        if (! std::equal (own.begin(), own.begin() + 4, chunk.begin()))
            return "it starts with " + shownBytes (chunk, 4) + ", not with the header " + shownBytes (own, 4) + " of a state";

        const auto declared = littleEndianAt (chunk, 4);

        if (declared == 0 || declared > (uint32_t) INT32_MAX)
            return "its header gives a text length of " + std::to_string (declared);

        if (declared > chunk.size() - headerSize)
            return "truncated: its header gives " + std::to_string (declared) + " bytes of text, the file holds "
                   + std::to_string (chunk.size() - headerSize);

        return {};
    }

    std::string elementProblem (const juce::XmlElement& element, const juce::XmlElement& ownElement)
    {
        const auto tag = ownElement.getTagName();

        if (! element.getTagName().equalsIgnoreCase (tag))
            return "it holds a state of \"" + element.getTagName().toStdString() + "\", not of " + tag.toStdString();

        std::string known;
        bool holdsOne = false;

        for (int i = 0; i < ownElement.getNumAttributes(); ++i)
        {
            const auto name = ownElement.getAttributeName (i);
            known += (known.empty() ? "" : ", ") + name.toStdString();

            for (int a = 0; a < element.getNumAttributes(); ++a)
            {
                if (! element.getAttributeName (a).equalsIgnoreCase (name))
                    continue;

                holdsOne = true;
                const auto value = element.getAttributeValue (a);

                // A number the module would read as 0 instead.
                if (isNumber (ownElement.getAttributeValue (i)) && ! isNumber (value))
                    return name.toStdString() + "=\"" + value.toStdString() + "\" is not a number";
            }
        }

        if (! holdsOne && ownElement.getNumAttributes() > 0)
            return "it holds none of the module's parameters (" + known + ")";

        return {};
    }

    std::vector<uint8_t> readStateFile (const std::string& path)
    {
        std::error_code error;

        if (! std::filesystem::is_regular_file (path, error))
            throw StateError ("cannot read state " + path + ": no such file");

        std::ifstream in (path, std::ios::binary);

        if (! in.is_open())
            throw StateError ("cannot read state " + path + ": permission denied");

        std::vector<uint8_t> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());

        if (in.bad())
            throw StateError ("cannot read state " + path);

        if (bytes.empty())
            throw StateError ("state " + path + " is empty");

        return bytes;
    }
}

std::string stateChunkProblem (const std::vector<uint8_t>& chunk, const std::vector<uint8_t>& own)
{
    const auto ownElement = readXml (own);

    if (ownElement == nullptr)
        return {};

    if (auto problem = headerProblem (chunk, own); ! problem.empty())
        return problem;

    // The module's parser takes an element cut off inside its start tag.
    const auto* text = reinterpret_cast<const char*> (chunk.data()) + headerSize;
    const auto* end = std::find (text, text + littleEndianAt (chunk, 4), '\0');

    while (end != text && std::isspace ((unsigned char) end[-1]))
        --end;

    const auto element = readXml (chunk);

    if (element == nullptr || end == text || end[-1] != '>')
        return "its text is not the one-line XML element of a state";

    return elementProblem (*element, *ownElement);
}

void restoreStateFile (PluginSession& session, const std::string& path)
{
    auto& plugin = session.plugin();
    const auto chunk = readStateFile (path);

    if (! plugin.takesChunks())
        throw StateError ("the module does not take state chunks, so --state-in cannot restore one");

    if (const auto problem = stateChunkProblem (chunk, plugin.getChunk()); ! problem.empty())
        throw StateError ("state " + path + " cannot be restored: " + problem);

    const auto before = session.snapshot();
    plugin.setChunk (chunk);

    if (session.snapshot() == before && plugin.getChunk() != chunk)
        std::cerr << "warning: state " << path << " left every parameter as it was; "
                  << "the module may not have taken it\n";
}

} // namespace render
