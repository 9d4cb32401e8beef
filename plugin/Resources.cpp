// SPDX-License-Identifier: GPL-3.0-or-later

#include "Resources.h"

#include "BrisvantolumenBinaryData.h"

// The data come from resources/ through juce_add_binary_data. The pointers
// are copied during static initialisation, so nothing may read them from
// another static initialiser.
#define BRISVANTOLUMEN_IMAGE(name)                                               \
 const char* const Resources::name##_png = BrisvantolumenBinaryData::name##_png; \
 const int Resources::name##_pngSize = BrisvantolumenBinaryData::name##_pngSize;

BRISVANTOLUMEN_IMAGE (indicator_light_on)
BRISVANTOLUMEN_IMAGE (indicator_light_off)
BRISVANTOLUMEN_IMAGE (push_button_grey)
BRISVANTOLUMEN_IMAGE (push_button_orange)
BRISVANTOLUMEN_IMAGE (slider_handle)
BRISVANTOLUMEN_IMAGE (slider_track)
BRISVANTOLUMEN_IMAGE (toggle_button_normal)
BRISVANTOLUMEN_IMAGE (toggle_button_alternate)
BRISVANTOLUMEN_IMAGE (large_knob)
BRISVANTOLUMEN_IMAGE (small_knob)
BRISVANTOLUMEN_IMAGE (background)

#undef BRISVANTOLUMEN_IMAGE

namespace
{
// Set by a static initialiser of the module, so before any of its entry
// points can run, and only read after; a module without the images leaves
// it null, and an enlarged editor draws its own images scaled.
Resources::HighResolution (*highResolutionProvider)() = nullptr;
}

Resources::HighResolution Resources::highResolution() noexcept
{
    return highResolutionProvider != nullptr ? highResolutionProvider() : HighResolution {};
}

void Resources::provideHighResolution (HighResolution (*provider)()) noexcept
{
    highResolutionProvider = provider;
}
