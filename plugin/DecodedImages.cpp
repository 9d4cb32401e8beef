// SPDX-License-Identifier: GPL-3.0-or-later

// Threads: two short-lived decoding threads, started by the constructor, each
// writing only its own entries' images; the message thread (publish) and the
// destructor read the images only after joining both, and the join orders
// those writes before every read. Once joined, nothing of this class runs on
// a thread of its own, so an idle plug-in has no thread here. The images at
// twice the pixels are decoded by publishHighResolution() on the message
// thread and one helper thread that it joins before it returns.

#include "plugin/DecodedImages.h"

#include "plugin/Resources.h"

#include <system_error>

namespace
{
juce::Image decode (const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};

    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}
}

DecodedImages::DecodedImages()
    : entries { { { Resources::large_knob_png, Resources::large_knob_pngSize, {} },
                  { Resources::small_knob_png, Resources::small_knob_pngSize, {} },
                  { Resources::background_png, Resources::background_pngSize, {} },
                  { Resources::indicator_light_on_png, Resources::indicator_light_on_pngSize, {} },
                  { Resources::indicator_light_off_png, Resources::indicator_light_off_pngSize, {} },
                  { Resources::push_button_grey_png, Resources::push_button_grey_pngSize, {} },
                  { Resources::push_button_orange_png, Resources::push_button_orange_pngSize, {} },
                  { Resources::slider_handle_png, Resources::slider_handle_pngSize, {} },
                  { Resources::slider_track_png, Resources::slider_track_pngSize, {} },
                  { Resources::toggle_button_normal_png, Resources::toggle_button_normal_pngSize, {} },
                  { Resources::toggle_button_alternate_png, Resources::toggle_button_alternate_pngSize, {} } } },
      highResolutionEntries { { { Resources::large_knob_2x_png, Resources::large_knob_2x_pngSize, {} },
                                { Resources::small_knob_2x_png, Resources::small_knob_2x_pngSize, {} },
                                { Resources::background_2x_png, Resources::background_2x_pngSize, {} } } }
{
    // Without threads the resource cache decodes what it finds missing itself.
    try
    {
        startDecoding();
    }
    catch (const std::system_error&)
    {
    }
}

void DecodedImages::startDecoding()
{
    largeStrip = std::thread ([this] {
        entries[0].image = decode (entries[0].data, entries[0].size);
    });

    others = std::thread ([this] {
        for (size_t i = 1; i < entries.size(); ++i)
            entries[i].image = decode (entries[i].data, entries[i].size);
    });
}

DecodedImages::~DecodedImages()
{
    join();
}

void DecodedImages::join()
{
    for (auto* thread : { &largeStrip, &others })
        if (thread->joinable())
            thread->join();
}

void DecodedImages::publish()
{
    join();
    addToImageCache (entries);
}

void DecodedImages::publishHighResolution()
{
    if (! highResolutionDecoded)
    {
        highResolutionDecoded = true;
        auto& large = highResolutionEntries[0];
        std::thread largeStripThread;

        // The large strip takes as long as the other two together.
        try
        {
            largeStripThread = std::thread ([&large] { large.image = decode (large.data, large.size); });
        }
        catch (const std::system_error&)
        {
            large.image = decode (large.data, large.size);
        }

        for (size_t i = 1; i < highResolutionEntries.size(); ++i)
            highResolutionEntries[i].image = decode (highResolutionEntries[i].data, highResolutionEntries[i].size);

        if (largeStripThread.joinable())
            largeStripThread.join();
    }

    addToImageCache (highResolutionEntries);
}

template <size_t size>
void DecodedImages::addToImageCache (const std::array<Entry, size>& toAdd)
{
    // The key under which juce::ImageCache::getFromMemory looks data up.
    for (const auto& entry : toAdd)
    {
        const auto key = (juce::int64) (juce::pointer_sized_int) entry.data;

        if (entry.image.isValid() && juce::ImageCache::getFromHashCode (key).isNull())
            juce::ImageCache::addImageToCache (entry.image, key);
    }
}
