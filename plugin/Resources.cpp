// SPDX-License-Identifier: GPL-3.0-or-later

#include "Resources.h"

#include "BrisvantolumenBinaryData.h"

// The data come from resources/ through juce_add_binary_data. The pointers
// are copied during static initialisation, so nothing may read them from
// another static initialiser.
#define BRISVANTOLUMEN_IMAGE(name)                                               \
 const char* const Resources::name##_png = BrisvantolumenBinaryData::name##_png; \
 const int Resources::name##_pngSize = BrisvantolumenBinaryData::name##_pngSize;

BRISVANTOLUMEN_FOR_EACH_IMAGE (BRISVANTOLUMEN_IMAGE)

#undef BRISVANTOLUMEN_IMAGE

const std::array<Resources::Embedded, Resources::numImages>& Resources::all() noexcept
{
#define BRISVANTOLUMEN_LIST_IMAGE(name) Embedded { #name, name##_png, name##_pngSize },
    static const std::array<Embedded, numImages> images { { BRISVANTOLUMEN_FOR_EACH_IMAGE (BRISVANTOLUMEN_LIST_IMAGE) } };
#undef BRISVANTOLUMEN_LIST_IMAGE
    return images;
}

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
