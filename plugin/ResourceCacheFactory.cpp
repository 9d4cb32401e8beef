// SPDX-License-Identifier: GPL-3.0-or-later

#include "Resources.h"

#include "controls/ResourceCache.h"

// Fills the control kit's cache with the compiled-in images, each entry under a string key with up
// to three pairs of data and size. createResourceCache() makes the cache and its standard entries;
// addHighResolutionImages() then adds the doubled knob strips to such a cache under keys of their
// own.
marovel::ResourceCache* createResourceCache()
{
    auto cache = std::make_unique<marovel::ResourceCache>();

    cache->add ("indicator_light",
                Resources::indicator_light_on_png, Resources::indicator_light_on_pngSize,
                Resources::indicator_light_off_png, Resources::indicator_light_off_pngSize,
                nullptr, 0);
    cache->add ("push_button",
                Resources::push_button_grey_png, Resources::push_button_grey_pngSize,
                Resources::push_button_orange_png, Resources::push_button_orange_pngSize,
                nullptr, 0);
    // The position of a pair matters: the slider has no second picture, so that pair stays empty
    // and its track goes in the third.
    cache->add ("slider",
                Resources::slider_handle_png, Resources::slider_handle_pngSize,
                nullptr, 0,
                Resources::slider_track_png, Resources::slider_track_pngSize);
    cache->add ("toggle_button",
                Resources::toggle_button_normal_png, Resources::toggle_button_normal_pngSize,
                Resources::toggle_button_alternate_png, Resources::toggle_button_alternate_pngSize,
                nullptr, 0);
    cache->add ("large_knob", Resources::large_knob_png, Resources::large_knob_pngSize, nullptr, 0, nullptr, 0);
    cache->add ("small_knob", Resources::small_knob_png, Resources::small_knob_pngSize, nullptr, 0, nullptr, 0);

    // Until here the unique_ptr frees the cache if an add() throws.
    return cache.release();
}

void addHighResolutionImages (marovel::ResourceCache& cache)
{
    // Without a provider, or with refused bundle files, these are null pointers of size 0, and
    // both entries are still passed on that way.
    const auto images = Resources::highResolution();
    cache.add ("large_knob_2x", images.large_knob_2x_png, images.large_knob_2x_pngSize, nullptr, 0, nullptr, 0);
    cache.add ("small_knob_2x", images.small_knob_2x_png, images.small_knob_2x_pngSize, nullptr, 0, nullptr, 0);
}
