// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace editor_test
{

/** What the editor's panel should look like on screen at a scale, from the
    committed artwork: the background with each knob's frame in its box.
*/
class PanelCheck
{
public:
    /** frames: the frame that the frequency, resonance and valley size knobs show. */
    PanelCheck (const juce::File& resources, float scale, std::array<int, 3> frames);

    /** Whether the screen shows the panel yet (painting is asynchronous). */
    bool matches (const juce::Image& screen) const;

    /** Checks, as test expectations, that the screen is the window at this
        scale, drawn from the artwork of the nearest pixel scale and not the
        1x artwork enlarged, with every knob in its scaled box.
    */
    void expectOn (const juce::Image& screen) const;

private:
    float scale;
    juce::Rectangle<int> panel;
    double tolerance;
    juce::Image expected, blurred;
};

} // namespace editor_test
