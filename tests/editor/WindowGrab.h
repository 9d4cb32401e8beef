// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <juce_graphics/juce_graphics.h>

// Xlib's macros (None, Status ...) clash with other headers: only its display type here.
struct _XDisplay;

namespace editor_test
{

/** What the screen shows in an X window, its children included, as RGB. */
juce::Image grabWindow (_XDisplay* display, unsigned long window, int width, int height);

/** Mean of the channel differences over a rectangle, 0 ... 255. */
double meanDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area);

/** Writes the image as a PNG file, replacing the file. */
bool writePng (const juce::Image& image, const juce::File& file);

} // namespace editor_test
