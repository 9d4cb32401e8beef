// SPDX-License-Identifier: GPL-3.0-or-later

#include "plugin-base/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace marovel;

namespace
{
// Checks the Base64 encoder and decoder against fixed pairs, round trips and irregular text. Both
// helpers size their buffers with the size functions under test, so a wrong promise fails an
// expectation even where the converted bytes are right.
std::string encode (const std::string& bytes)
{
    std::string text (encodedBase64Size (bytes.size()), '?');
    const auto n = encodeBase64 (text.data(), bytes.data(), bytes.size());
    EXPECT_EQ (n, text.size());
    return text;
}

// Decodes into a buffer exactly as large as promised, guarded on both sides.
std::string decode (const std::string& text)
{
    const auto capacity = decodedBase64Capacity (text.size());
    // The first and last bytes are guards: decoding starts at offset 1, so a stray write next to
    // the promised range shows as a changed 0xA5.
    std::vector<unsigned char> buffer (capacity + 2, 0xA5);
    const auto n = decodeBase64 (buffer.data() + 1, text.data(), text.size());
    EXPECT_LE (n, capacity);
    EXPECT_EQ (buffer.front(), 0xA5);
    EXPECT_EQ (buffer[capacity + 1], 0xA5);
    return std::string (buffer.begin() + 1, buffer.begin() + 1 + long (n));
}
}

TEST (Base64, EncodesAndDecodesTheStandardAlphabet)
{
    struct Case
    {
        std::string bytes, text;
    };
    // One byte left over gives two '=', two give one. The last rows reach '/' and '+'; their
    // explicit length keeps the leading NUL in the string.
    const Case cases[] = {
        { "", "" },
        { "a", "YQ==" },
        { "ab", "YWI=" },
        { "abc", "YWJj" },
        { "abcd", "YWJjZA==" },
        { std::string ("\0\xff\xfe", 3), "AP/+" },
        { std::string ("\xfb\xef\xbe", 3), "++++" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (encode (c.bytes), c.text) << c.text;
        EXPECT_EQ (decode (c.text), c.bytes) << c.text;
    }
}

TEST (Base64, RoundTripsEveryByteValueAtEveryLength)
{
    std::string bytes;

    for (int i = 0; i < 256; ++i)
    {
        // The string grows by one byte per pass, to 256. As 37 is odd, i * 37 + 11 takes each byte
        // value once modulo 256.
        bytes.push_back (char (i * 37 + 11));
        EXPECT_EQ (decode (encode (bytes)), bytes) << i;
    }
}

TEST (Base64, DecodingStopsAtPaddingAndSkipsForeignCharacters)
{
    struct Case
    {
        std::string text, bytes;
    };
    const Case cases[] = {
        { "YQ", "a" }, // unpadded final group of 2
        { "YWI", "ab" }, // unpadded final group of 3
        { "Y", "" }, // a lone character carries no whole byte
        { "YQ==YWJj", "a" }, // nothing after the first '='
        { "=YWJj", "" },
        { "YW\r\nJj", "abc" }, // line breaks are skipped
        { "Y W J j", "abc" },
        { "Y*W-J.j", "abc" },
        { "\x80\xff"
          "YWJj\x01",
          "abc" },
        { "!!!!!!!!", "" },
        { std::string ("YW\0Jj", 5), "abc" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (decode (c.text), c.bytes) << c.text;
}

TEST (Base64, CapacityCoversTheWorstCase)
{
    for (size_t length = 0; length < 40; ++length)
    {
        const std::string text (length, 'A');
        // 'A' is in the alphabet, so nothing is skipped and the result must fill the capacity
        // exactly; one that is merely large enough fails too.
        EXPECT_EQ (decode (text).size(), decodedBase64Capacity (length)) << length;
    }
}
