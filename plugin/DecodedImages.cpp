// Threads: two short-lived decoding threads, started by the constructor, each
// writing only its own entries' images; the message thread (publish) and the
// destructor read the images only after joining both, and the join orders
// those writes before every read. Once joined, nothing of this class runs on
// a thread of its own, so an idle plug-in has no thread here.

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
                  { Resources::toggle_button_alternate_png, Resources::toggle_button_alternate_pngSize, {} } } }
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
    largeStrip = std::thread ([this]
    {
        entries[0].image = decode (entries[0].data, entries[0].size);
    });

    others = std::thread ([this]
    {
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

    // The key under which juce::ImageCache::getFromMemory looks data up.
    for (const auto& entry : entries)
    {
        const auto key = (juce::int64) (juce::pointer_sized_int) entry.data;

        if (entry.image.isValid() && juce::ImageCache::getFromHashCode (key).isNull())
            juce::ImageCache::addImageToCache (entry.image, key);
    }
}
