// SPDX-License-Identifier: GPL-3.0-or-later

#include "plugin/DecodedImages.h"

#include "plugin/Resources.h"
#include "plugin/SegmentedPixelData.h"

DecodedImages::DecodedImages()
{
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = { Resources::all()[i].data, Resources::all()[i].size, {} };
}

void DecodedImages::publish()
{
    publish (entries, made);
}

void DecodedImages::publishHighResolution()
{
    if (! highResolutionMade)
    {
        // Asked for only now: a module may read them from files.
        const auto twice = Resources::highResolution();
        highResolutionEntries = { { { twice.large_knob_2x_png, twice.large_knob_2x_pngSize, {} },
                                    { twice.small_knob_2x_png, twice.small_knob_2x_pngSize, {} },
                                    { twice.background_2x_png, twice.background_2x_pngSize, {} } } };
    }

    publish (highResolutionEntries, highResolutionMade);
}

template <size_t size>
void DecodedImages::publish (std::array<Entry, size>& toPublish, bool& wereMade)
{
    if (! wereMade)
    {
        wereMade = true;

        // An image that is not in pieces is left to the resource cache's own
        // decoding, which finds nothing under its key.
        for (auto& entry : toPublish)
            if (entry.data != nullptr && entry.size > 0)
                entry.image = SegmentedPixelData::createImage (entry.data, (size_t) entry.size);
    }

    // The key under which juce::ImageCache::getFromMemory looks data up.
    for (const auto& entry : toPublish)
    {
        const auto key = (juce::int64) (juce::pointer_sized_int) entry.data;

        if (entry.image.isValid() && juce::ImageCache::getFromHashCode (key).isNull())
            juce::ImageCache::addImageToCache (entry.image, key);
    }
}
