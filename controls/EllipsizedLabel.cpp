// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/EllipsizedLabel.h"

namespace marovel
{

EllipsizedLabel::EllipsizedLabel()
    : juce::Label (juce::String(), juce::String())
{
}

void EllipsizedLabel::setText (const juce::String& text)
{
    if (text.isEmpty())
    {
        juce::Label::setText (text, juce::dontSendNotification);
        return;
    }

    const auto labelFont = getFont();
    const auto width = getWidth();
    const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

    auto textWidth = labelFont.getStringWidthFloat (text);
    auto length = text.length();
    auto result = text;

    if (width > 0)
    {
        while (textWidth >= (float) width && length > 0)
        {
            --length;

            // The kept part never ends with a space before the ellipsis.
            if (length >= 1 && text[length - 1] == ' ')
                continue;

            // Each candidate is cut from the full text.
            result = text.substring (0, length) + ellipsis;
            textWidth = labelFont.getStringWidthFloat (result);
        }
    }

    juce::Label::setText (result, juce::dontSendNotification);
}

} // namespace marovel
