// SPDX-License-Identifier: GPL-3.0-or-later

#include "StateFile.h"

#include "CommandLine.h"
#include "PluginSession.h"
#include "ShownText.h"
#include "plugin-base/StateChunkText.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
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

    // Far more than the parameters of any module in this format.
    constexpr size_t maximumAttributes = 4096;

    // Does no bounds check of its own: headerProblem() must have passed the chunk's size before
    // its length field is read.
    uint32_t littleEndianAt (const std::vector<uint8_t>& bytes, size_t at) noexcept
    {
        return marovel::StateChunkText::littleEndianAt (bytes.data(), at);
    }

    /** The element of a chunk, read as the plug-in reads it; null when the
        bytes hold none. */
    std::unique_ptr<juce::XmlElement> readXml (const std::vector<uint8_t>& chunk)
    {
        // The text is passed with its length, so it needs no terminator. The cast to int is one
        // reason why headerProblem() refuses lengths above INT32_MAX.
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

        // Both forms are built in one pass because a single unprintable byte, even the last, turns
        // the whole result to hex. A chunk shorter than count shows what it has.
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

    // The whole text must be one finite number: "0.5" passes, while "0.5x", an empty text, "nan"
    // and "1e999", which overflows to infinity, do not.
    bool isNumber (const juce::String& text)
    {
        const auto* start = text.toRawUTF8();
        char* end = nullptr;
        const auto value = std::strtod (start, &end);
        return end != start && *end == 0 && std::isfinite (value);
    }

    std::string headerProblem (const std::vector<uint8_t>& chunk, const std::vector<uint8_t>& own)
    {
        // This check has to come first: the later ones read the first eight bytes and subtract
        // headerSize from the size, which would wrap around for a shorter chunk.
        if (chunk.size() <= headerSize)
            return std::to_string (chunk.size()) + " bytes, too short for the " + std::to_string (headerSize)
                   + "-byte header and a text";

        // Just the first four bytes are compared, as the length that follows them may differ from
        // one state to the next.
        if (! std::equal (own.begin(), own.begin() + 4, chunk.begin()))
            return "it starts with " + shownBytes (chunk, 4) + ", not with the header " + shownBytes (own, 4) + " of a state";

        const auto declared = littleEndianAt (chunk, 4);

        if (declared == 0 || declared > (uint32_t) INT32_MAX)
            return "its header gives a text length of " + std::to_string (declared);

        // Bytes after the declared text are accepted. With 100 bytes behind the header, a declared
        // 80 passes and a declared 120 is reported as truncated.
        if (declared > chunk.size() - headerSize)
            return "truncated: its header gives " + std::to_string (declared) + " bytes of text, the file holds "
                   + std::to_string (chunk.size() - headerSize);

        return {};
    }

    /** Takes the attributes out of element, once each, in order: JUCE keeps
        them in a list, so reading them by index would take quadratic time. */
    std::vector<std::pair<juce::String, juce::String>> takeAttributes (juce::XmlElement& element)
    {
        // The element has no attributes left afterwards, so a caller that still needs them must
        // use the returned list.
        std::vector<std::pair<juce::String, juce::String>> attributes;

        while (element.getNumAttributes() > 0 && attributes.size() < (size_t) INT32_MAX)
        {
            // The first attribute of its name is the first one, so removing
            // it by name takes one step.
            attributes.emplace_back (element.getAttributeName (0), element.getAttributeValue (0));
            // The name is taken from the copy just stored, which outlives the attribute being
            // removed.
            element.removeAttribute (juce::Identifier (attributes.back().first));
        }

        return attributes;
    }

    // Takes element as non-const because its attributes are moved out on the way. ownElement
    // serves as the pattern: its tag, its attribute names and which of its values are numbers.
    std::string elementProblem (juce::XmlElement& element, const juce::XmlElement& ownElement)
    {
        const auto tag = ownElement.getTagName();

        if (! element.getTagName().equalsIgnoreCase (tag))
            return "it holds a state of \"" + shownText (element.getTagName().toStdString()) + "\", not of " + tag.toStdString();

        // Indexed by lower-case name; the module matches names so.
        std::map<std::string, std::vector<juce::String>> values;

        // Names that differ only in case fall under one key, and all their values are kept. With
        // Gain="x" and gain="0.5" the bad value is found whichever comes first.
        for (auto& [name, value] : takeAttributes (element))
            values[name.toLowerCase().toStdString()].push_back (value);

        std::string known;
        bool holdsOne = false;

        // The loop runs over the module's own attributes, so extra ones in the file are ignored.
        // The list of known names is complete by the time the message after the loop needs it.
        for (int i = 0; i < ownElement.getNumAttributes(); ++i)
        {
            const auto name = ownElement.getAttributeName (i);
            known += (known.empty() ? "" : ", ") + name.toStdString();
            const auto found = values.find (name.toLowerCase().toStdString());

            // A missing parameter is no problem by itself; a state is refused only when it holds
            // none of them.
            if (found == values.end())
                continue;

            // Values are checked only where the module's own value is a number, so a parameter
            // that holds text accepts any text.
            holdsOne = true;

            // A number the module would read as 0 instead.
            for (const auto& value : found->second)
                if (isNumber (ownElement.getAttributeValue (i)) && ! isNumber (value))
                    return name.toStdString() + "=\"" + shownText (value.toStdString()) + "\" is not a number";
        }

        if (! holdsOne && ownElement.getNumAttributes() > 0)
            return "it holds none of the module's parameters (" + known + ")";

        return {};
    }

    // Lowers the first letter so that the reason fits after a colon: "Permission denied" becomes
    // "permission denied".
    std::string systemReason (int error)
    {
        std::string text = std::strerror (error);

        if (! text.empty() && text[0] >= 'A' && text[0] <= 'Z')
            text[0] = (char) (text[0] - 'A' + 'a');

        return text;
    }

    /** The file's bytes, read no further than a state can be long: a pipe
        or a device is read as it comes, up to the limit. */
    std::vector<uint8_t> readStateFile (const std::string& path)
    {
        const auto shown = shownText (path);
        const auto descriptor = open (path.c_str(), O_RDONLY | O_CLOEXEC);

        if (descriptor < 0)
            throw StateError ("cannot read state " + shown + ": "
                              + (errno == ENOENT ? std::string ("no such file") : systemReason (errno)));

        // Closes the descriptor on every way out, including the throws below. Their messages take
        // errno before the destructor calls close(), which could change it.
        struct Closer
        {
            int descriptor;
            ~Closer() { close (descriptor); }
        } closer { descriptor };

        struct stat status
        {};

        // Refuses an oversized regular file before reading any of it. For a pipe or device st_size
        // says nothing useful, so the limit is tested again in the loop.
        if (fstat (descriptor, &status) == 0 && S_ISREG (status.st_mode) && status.st_size > maximumStateBytes)
            throw StateError ("state " + shown + " is " + std::to_string ((long long) status.st_size)
                              + " bytes, more than the " + std::to_string (maximumStateBytes)
                              + " a state file may hold");

        std::vector<uint8_t> bytes;
        std::vector<uint8_t> part (65536);

        for (;;)
        {
            // A short read is normal for a pipe. Only 0 means the end, and a read interrupted by a
            // signal is tried again.
            const auto got = read (descriptor, part.data(), part.size());

            if (got < 0 && errno == EINTR)
                continue;

            if (got < 0)
                throw StateError ("cannot read state " + shown + ": " + systemReason (errno));

            if (got == 0)
                break;

            bytes.insert (bytes.end(), part.begin(), part.begin() + got);

            // Testing after every part keeps an endless input from filling memory: at most one
            // part of 65536 bytes is held beyond the limit.
            if ((long long) bytes.size() > maximumStateBytes)
                throw StateError ("state " + shown + " holds more than the " + std::to_string (maximumStateBytes)
                                  + " bytes a state file may hold");
        }

        if (bytes.empty())
            throw StateError ("state " + shown + " is empty");

        return bytes;
    }
}

std::string stateChunkProblem (const std::vector<uint8_t>& chunk, const std::vector<uint8_t>& own)
{
    // The module's own chunk is parsed first, because it decides whether there is a format to
    // check against. If it gives no element, the empty result lets any chunk through.
    const auto ownElement = readXml (own);

    if (ownElement == nullptr)
        return {};

    // Must pass before the text is touched: it proves that the declared length lies inside chunk,
    // which the pointer arithmetic below relies on.
    if (auto problem = headerProblem (chunk, own); ! problem.empty())
        return problem;

    // The module's parser takes an element cut off inside its start tag.
    const auto* text = reinterpret_cast<const char*> (chunk.data()) + headerSize;
    // The text ends at the first NUL or at the declared length, whichever comes first. Trailing
    // white space is then dropped so that the last character can be tested.
    const auto* end = std::find (text, text + littleEndianAt (chunk, 4), '\0');

    while (end != text && std::isspace ((unsigned char) end[-1]))
        --end;

    // JUCE's parser keeps each attribute name in one shared sorted pool,
    // which takes quadratic time in the names; a state has a few of them.
    if (const auto attributes = (size_t) std::count (text, end, '='); attributes > maximumAttributes)
        return "its text holds " + std::to_string (attributes) + " attributes; a state holds at most "
               + std::to_string (maximumAttributes);

    // Parsing waits until the attribute count has passed. Each attribute needs an equals sign, so
    // the count is never too low, though signs inside values are counted as well.
    auto element = readXml (chunk);

    // A text such as <X a="1" ends in a quote and is refused here even if the parser made an
    // element of it. The test for an empty text comes before end[-1], which would otherwise read
    // ahead of the text.
    if (element == nullptr || end == text || end[-1] != '>')
        return "its text is not the one-line XML element of a state";

    return elementProblem (*element, *ownElement);
}

void restoreStateFile (PluginSession& session, const std::string& path)
{
    auto& plugin = session.plugin();
    // The file is read and checked in full before setChunk(), so any StateError thrown here leaves
    // the module's state unchanged.
    const auto chunk = readStateFile (path);

    if (! plugin.takesChunks())
        throw StateError ("the module does not take state chunks, so --state-in cannot restore one");

    // The module's current chunk serves as the pattern, so the check fits whichever module is
    // loaded.
    if (const auto problem = stateChunkProblem (chunk, plugin.getChunk()); ! problem.empty())
        throw StateError ("state " + shownText (path) + " cannot be restored: " + problem);

    // Has to be taken before setChunk(), as the comparison below needs the old values.
    const auto before = session.snapshot();
    plugin.setChunk (chunk);

    // Restoring the state the module is already in changes no parameter either. The second
    // condition keeps that case quiet, since the module's chunk then equals the file's.
    if (session.snapshot() == before && plugin.getChunk() != chunk)
        std::cerr << "warning: state " << shownText (path) << " left every parameter as it was; "
                  << "the module may not have taken it\n";
}

} // namespace render
