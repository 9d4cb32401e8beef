// SPDX-License-Identifier: GPL-3.0-or-later

#include "plugin-base/StateChunk.h"

#include "plugin-base/Base64.h"
#include "plugin-base/StateChunkText.h"

#include "parameters/BlobParameter.h"
#include "parameters/ConcurrentParameterSet.h"
#include "parameters/IntegerParameter.h"
#include "parameters/StringParameter.h"
#include "parameters/VoidParameter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace marovel
{
namespace StateChunk
{
    namespace
    {
        using StateChunkText::asciiLower;

        // Attributes are reached by position in a linked list.
        constexpr int maximumAttributeCount = 4096;

        bool equalsIgnoringAsciiCase (const char* a, const char* b) noexcept
        {
            // The loop ends at a difference or at the first zero byte of either text. Bytes
            // outside A to Z must match exactly.
            for (; *a != 0 && *b != 0; ++a, ++b)
                if (asciiLower (*a) != asciiLower (*b))
                    return false;

            // At least one text has ended here, so the two are equal only if both have: "gain"
            // against "gains" compares a zero with 's' and fails.
            return *a == *b;
        }

        bool equalsIgnoringAsciiCase (const juce::String& a, const juce::String& b)
        {
            return equalsIgnoringAsciiCase (a.toRawUTF8(), b.toRawUTF8());
        }

        // Keeps names unique ignoring case, because restore() looks them up that way. Of two
        // parameters whose names differ only in case, the later one's value stands under the
        // earlier one's spelling, and both get that value back.
        void setAttributeIgnoringCase (juce::XmlElement& element, const juce::String& name, const juce::String& value)
        {
            for (int i = 0; i < element.getNumAttributes(); ++i)
            {
                const auto& existing = element.getAttributeName (i);

                if (equalsIgnoringAsciiCase (existing, name))
                {
                    // Passing the stored spelling makes JUCE overwrite this attribute; the new
                    // spelling would add a second one.
                    element.setAttribute (existing, value);
                    return;
                }
            }

            element.setAttribute (name, value);
        }

        // Converting a double outside int's range is undefined in C++, so both ends and NaN are
        // dealt with before the cast.
        int truncateToInt (double value) noexcept
        {
            // The negated comparison is also true for NaN, which becomes 0. The bound lies one
            // below the minimum because -2147483648.5 still truncates to a valid int.
            if (! (value > double (std::numeric_limits<int>::min()) - 1.0))
                return std::isnan (value) ? 0 : std::numeric_limits<int>::min();

            if (! (value < double (std::numeric_limits<int>::max()) + 1.0))
                return std::numeric_limits<int>::max();

            return int (value);
        }

        // For a number too large or too small for a double: whether it is too large.
        bool overflows (const char* text, const char* end) noexcept
        {
            // The decimal point's place relative to the first nonzero digit: "123.4" gives 3,
            // "0.001" gives -2. Leading zeros before the point count for nothing.
            long long magnitude = 0;
            bool seenDigit = false, afterPoint = false;
            auto* p = text;

            for (; p != end && ((*p >= '0' && *p <= '9') || *p == '.'); ++p)
            {
                if (*p == '.')
                    afterPoint = true;
                else if (! seenDigit && *p == '0')
                    magnitude -= afterPoint ? 1 : 0;
                else if (! afterPoint)
                    ++magnitude, seenDigit = true;
                else
                    seenDigit = true;
            }

            long long exponent = 0;

            if (p != end && (*p == 'e' || *p == 'E'))
            {
                ++p;
                const bool negative = p != end && *p == '-';

                if (p != end && (*p == '-' || *p == '+'))
                    ++p;

                // The cap keeps a long run of exponent digits from overflowing the sum while
                // leaving its sign right.
                for (; p != end && *p >= '0' && *p <= '9'; ++p)
                    exponent = std::min (exponent * 10 + (*p - '0'), 1000000000LL);

                if (negative)
                    exponent = -exponent;
            }

            // The sign is enough because the caller asks only about numbers that do not fit a
            // double: "1e400" gives 1 + 400, too large, and "1e-400" gives 1 - 400, too small.
            return magnitude + exponent > 0;
        }

        // The parameter's class decides how the text is read, not the text itself. Values are only
        // scheduled here; restore() flushes them together.
        void restoreParameter (ConcurrentParameterSet& parameters, Parameter* parameter, const juce::String& text)
        {
            if (dynamic_cast<StringParameter*> (parameter) != nullptr)
            {
                parameters.setData (parameter, text.toRawUTF8(), text.getNumBytesAsUTF8(), nullptr);
            }
            else if (dynamic_cast<BlobParameter*> (parameter) != nullptr)
            {
                const auto length = text.getNumBytesAsUTF8();
                // The buffer is sized from the text's length before decoding; only the count that
                // the decoder returns is passed on.
                std::vector<unsigned char> bytes (decodedBase64Capacity (length));
                const auto count = decodeBase64 (bytes.data(), text.toRawUTF8(), length);
                parameters.setData (parameter, bytes.data(), count, nullptr);
            }
            else
            {
                // No value of ours is ever NaN or infinite, nor text that is no
                // number; the parameter keeps its value.
                const auto value = parseNumber (text);

                if (! std::isfinite (value))
                    return;

                // An integer parameter gets a whole number even if the chunk holds a fraction:
                // "2.9" is scheduled as 2, "-2.9" as -2.
                if (dynamic_cast<IntegerParameter*> (parameter) != nullptr)
                    parameters.set (parameter, double (truncateToInt (value)), nullptr);
                else
                    parameters.set (parameter, value, nullptr);
            }
        }
    }

    void save (const ParameterSet& parameters, const juce::String& tag, juce::MemoryBlock& destination)
    {
        juce::XmlElement element (tag);

        for (size_t i = 0; i < parameters.size(); ++i)
        {
            const auto* parameter = parameters[int (i)];

            if (parameter == nullptr)
                continue;

            const auto safeName = parameter->safeName();

            // An empty name cannot be an attribute; it would spoil the whole text.
            if (safeName == StateChunkText::versionParameterName || safeName.empty())
                continue;

            juce::String value;

            if (auto* text = dynamic_cast<const StringParameter*> (parameter))
            {
                const auto utf8 = text->displayText();
                value = juce::String::fromUTF8 (utf8.c_str(), int (utf8.size()));
            }
            else if (auto* blob = dynamic_cast<const BlobParameter*> (parameter))
            {
                // A negative size counts as empty. An empty blob skips the encoder but still
                // writes an empty attribute.
                const auto size = size_t (std::max (0, blob->blobSize()));
                std::vector<char> encoded (encodedBase64Size (size));
                const auto length = size > 0 ? encodeBase64 (encoded.data(), blob->blobData(), size) : 0;
                value = juce::String (encoded.data(), length);
            }
            else if (dynamic_cast<const IntegerParameter*> (parameter) != nullptr)
            {
                // The qualified call takes Parameter's own value(), whatever a subclass declares
                // under that name.
                value = juce::String (truncateToInt (parameter->Parameter::value()));
            }
            else if (dynamic_cast<const VoidParameter*> (parameter) != nullptr)
            {
                continue;
            }
            else
            {
                value = juce::String (formatNumber (parameter->Parameter::value()));
            }

            setAttributeIgnoringCase (element, juce::String (safeName), value);
        }

        writeXml (element, destination);
    }

    void restore (ConcurrentParameterSet& parameters, const juce::String& tag, const void* data, int sizeInBytes)
    {
        const auto element = readXml (data, sizeInBytes);

        // Every refusal comes before the first value is scheduled, so a refused chunk leaves the
        // set untouched and unflushed.
        if (element == nullptr
            || ! equalsIgnoringAsciiCase (element->getTagName(), tag)
            || element->getNumAttributes() > maximumAttributeCount)
            return;

        const auto attributeCount = element->getNumAttributes();

        // The set leads the search: attributes without a parameter are ignored, and a parameter
        // without an attribute has nothing scheduled.
        for (size_t i = 0; i < parameters.size(); ++i)
        {
            auto* parameter = parameters[int (i)];

            if (parameter == nullptr)
                continue;

            const auto safeName = parameter->safeName();

            for (int a = 0; a < attributeCount; ++a)
            {
                if (equalsIgnoringAsciiCase (element->getAttributeName (a).toRawUTF8(), safeName.c_str()))
                {
                    restoreParameter (parameters, parameter, element->getAttributeValue (a));
                    break;
                }
            }
        }

        // One flush after the loop, so that all the values are queued before any is applied from
        // here.
        parameters.flushRealtimeEvents();
    }

    void writeXml (const juce::XmlElement& element, juce::MemoryBlock& destination)
    {
        {
            // The inner scope matters: the stream trims destination to the bytes written only when
            // it is destroyed, and the length below is computed from that size.
            juce::MemoryOutputStream out (destination, false);
            out.writeInt (int (StateChunkText::magicNumber));
            // Holds the place of the length, which is known only once the element has been
            // written.
            out.writeInt (0);
            element.writeTo (out, juce::XmlElement::TextFormat().singleLine().withoutHeader());
            out.writeByte (0);
        }

        // The length leaves out the header and the closing zero byte: a block of 108 bytes holds
        // 108 - 8 - 1 = 99 bytes of text.
        const auto length = juce::ByteOrder::swapIfBigEndian (juce::uint32 (destination.getSize() - StateChunkText::headerSize - 1));
        destination.copyFrom (&length, 4, sizeof (length));
    }

    std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes)
    {
        // A negative size becomes 0, which textOf() refuses as shorter than a header.
        const auto text = StateChunkText::textOf (data, size_t (std::max (0, sizeInBytes)));

        if (! text)
            return {};

        return juce::parseXML (juce::String::fromUTF8 (text->data(), int (text->size())));
    }

    std::string formatNumber (double value)
    {
        char text[64];
        // Unlike printf, to_chars ignores the locale, so the decimal separator is always a point.
        // Seventeen digits identify any double; 20 are more than enough. No zero byte is written,
        // hence the end pointer below.
        const auto result = std::to_chars (text, text + sizeof (text), value, std::chars_format::general, 20);
        return std::string (text, result.ptr);
    }

    double parseNumber (const juce::String& text) noexcept
    {
        const char* p = text.toRawUTF8();
        const char* end = p + std::strlen (p);

        while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
            ++p;

        bool negative = false;

        if (p != end && (*p == '-' || *p == '+'))
            negative = *p++ == '-';

        const auto sign = negative ? -1.0 : 1.0;
        // Captures by reference, so each call sees the current p and end, including the trimming
        // below. The word must be in lower case.
        const auto startsWith = [&] (const char* word) {
            for (size_t i = 0; word[i] != 0; ++i)
                if (p + i == end || asciiLower (p[i]) != word[i])
                    return false;

            return true;
        };

        constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();

        // Trailing white space is part of no number, and no reason to refuse one.
        while (end != p && (end[-1] == ' ' || (end[-1] >= '\t' && end[-1] <= '\r')))
            --end;

        if (startsWith ("nan"))
            return notANumber;

        if (startsWith ("inf"))
        {
            // Only the whole words count: "inf" has 3 characters and "infinity" 8, so "info" is no
            // number.
            const auto length = size_t (end - p);
            return length == 3 || (length == 8 && startsWith ("infinity")) ? sign * std::numeric_limits<double>::infinity()
                                                                           : notANumber;
        }

        // The sign is already consumed, and from_chars would accept another minus: without this
        // check "--5" would read as 5.
        if (p == end || ! ((*p >= '0' && *p <= '9') || *p == '.'))
            return notANumber;

        double value = 0.0;
        const auto result = std::from_chars (p, end, value, std::chars_format::general);

        // from_chars stops where the number ends: "1e" and "5e+" end before
        // their exponent, "1,5" at the comma. Only a text that is one whole
        // number counts.
        auto numberEnd = result.ptr;

        // from_chars leaves value unchanged when out of range, so the text itself must tell an
        // infinity from a zero. A lone "." is a different error and reads as NaN.
        if (result.ec == std::errc::result_out_of_range)
            value = overflows (p, result.ptr) ? std::numeric_limits<double>::infinity() : 0.0;
        else if (result.ec != std::errc())
            return notANumber;

        if (numberEnd != end)
            return notANumber;

        // Applying the sign last keeps negative zero: "-0" gives -0.0.
        return sign * value;
    }
}
}
