// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace marovel
{

/** A label that shortens its text with a trailing ellipsis, when the text is
    set, until it fits the label's current width.
*/
class EllipsizedLabel : public juce::Label
{
public:
    EllipsizedLabel();

    /** Sets the text, shortened to the current width and font, without a
        change notification. A label without a width takes the text whole.
    */
    virtual void setText (const juce::String& text);

private:
    JUCE_DECLARE_NON_COPYABLE (EllipsizedLabel)
};

} // namespace marovel
