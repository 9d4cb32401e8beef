// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "plugin/Resources.h"

#include <vector>

namespace controls_test
{

/** One of the module's compiled-in PNGs. */
struct EmbeddedImage
{
    const char* name;
    const char* data;
    int size;
};

// Functions, not tables: the resource pointers are set during static initialisation.

/** The editor's images at twice the pixels. */
inline std::vector<EmbeddedImage> highResolutionImages()
{
    const auto twice = Resources::highResolution();

    return {
        { "large_knob_2x", twice.large_knob_2x_png, twice.large_knob_2x_pngSize },
        { "small_knob_2x", twice.small_knob_2x_png, twice.small_knob_2x_pngSize },
        { "background_2x", twice.background_2x_png, twice.background_2x_pngSize },
    };
}

/** The knob strips, at their own size and at twice the pixels. */
inline std::vector<EmbeddedImage> knobStrips()
{
    auto strips = std::vector<EmbeddedImage> {
        { "large_knob", Resources::large_knob_png, Resources::large_knob_pngSize },
        { "small_knob", Resources::small_knob_png, Resources::small_knob_pngSize },
    };

    const auto twice = highResolutionImages();
    strips.insert (strips.end(), twice.begin(), twice.begin() + 2);
    return strips;
}

} // namespace controls_test
