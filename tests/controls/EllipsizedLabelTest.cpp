// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/EllipsizedLabel.h"
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Checks how EllipsizedLabel cuts a text to the label's width: it keeps the longest prefix that
// fits and ends it in U+2026, with no space before that. `shorten` sets the width before the text,
// because the cut is made when the text is set and a later resize leaves it alone. Widths come
// from the label's own font, so most expectations do not depend on which font is installed.
const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

class EllipsizedLabelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        label.setSize (200, 20);
        // Without a font every text would measure zero and seem to fit.
        ASSERT_GT (controls_test::textWidth (label.getFont(), "abc"), 0.0f) << "no fonts: install fonts-dejavu-core";
    }

    float width (const juce::String& text) const { return label.getFont().getStringWidthFloat (text); }

    juce::String shorten (const juce::String& text, int labelWidth)
    {
        label.setSize (labelWidth, 20);
        label.setText (text);
        return label.getText();
    }

    marovel::EllipsizedLabel label;
};

TEST_F (EllipsizedLabelTest, TextsThatNeedNoShortening)
{
    const juce::String longText ("a text far too long for any narrow label at all");

    struct Case
    {
        const char* what;
        juce::String text;
        int width;
        juce::String expected;
    };

    const Case cases[] = {
        { "fits", "abc", 200, "abc" },
        { "empty", "", 200, "" },
        { "empty on a narrow label", "", 1, "" },
        { "width 0 takes it whole", longText, 0, longText },
    };

    for (const auto& c : cases)
        EXPECT_EQ (shorten (c.text, c.width), c.expected) << c.what;
}

TEST_F (EllipsizedLabelTest, LongTextEndsInEllipsisAndFits)
{
    const juce::String text ("Brisvantolumen version 2.0.0");
    const auto result = shorten (text, 80);

    ASSERT_TRUE (result.endsWith (ellipsis)) << result;
    EXPECT_LT (width (result), 80.0f);
    // The ellipsis is one character, so dropping one leaves the kept prefix.
    EXPECT_TRUE (text.startsWith (result.dropLastCharacters (1)));

    // The longest prefix that fits: one more character would not.
    const auto kept = result.length() - 1;
    auto longer = text.substring (0, kept + 1);

    // A prefix ending in a space is not a candidate, so the next one is taken. If "Brisvantolumen"
    // (14 characters) was kept, `longer` goes from 15 characters, ending in the space, to 16,
    // ending in "v".
    while (longer.endsWithChar (' '))
        longer = text.substring (0, longer.length() + 1);

    EXPECT_GE (width (longer + ellipsis), 80.0f);
}

TEST_F (EllipsizedLabelTest, NeverEndsWithSpaceBeforeEllipsis)
{
    // Wide enough for "abc" and the ellipsis, too narrow for "abc d" and it.
    const auto labelWidth = (int) std::ceil (width ("abc" + ellipsis)) + 1;
    // If "abc d" fitted as well, the label could rightly keep more than "abc".
    ASSERT_GE (width ("abc d" + ellipsis), (float) labelWidth);

    const auto result = shorten ("abc def", labelWidth);

    EXPECT_EQ (result, "abc" + ellipsis);
    EXPECT_FALSE (result.endsWith (" " + ellipsis));
}

TEST_F (EllipsizedLabelTest, OnlyTheEllipsisWhenNothingFits)
{
    // One pixel is too narrow even for the ellipsis, which is shown all the same.
    EXPECT_EQ (shorten ("abc def", 1), ellipsis);
    EXPECT_EQ (shorten ("x", 1), ellipsis);
}

TEST_F (EllipsizedLabelTest, ShortensOnlyWhenSet)
{
    const juce::String text ("Brisvantolumen version 2.0.0");
    // Width 0 takes the text whole, so there is an uncut text for the resize to leave alone.
    label.setSize (0, 20);
    label.setText (text);
    label.setSize (40, 20);

    EXPECT_EQ (label.getText(), text);
}

} // namespace
