// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/ResourceCache.h"

#include "parameters/Parameter.h"

namespace marovel
{

namespace
{
    // ImageCache keys decoded images by the data's address, so a second
    // editor opened while the first one's images live decodes nothing.
    juce::Image decodeIfPresent (const void* data, int size)
    {
        if (data == nullptr || size <= 0)
            return {};

        return juce::ImageCache::getFromMemory (data, size);
    }
}

// Decodes image data into owned entries and hands out plain pointers to them. add() and get() both
// pass names through keyOf(), so differently spelled names meet at one key. A pointer from get()
// lasts until its entry is replaced or the cache is destroyed.
ResourceCache::ImageStates::ImageStates (juce::Image normalImage, juce::Image alternateImage, juce::Image backgroundImage)
    : normal (std::move (normalImage)),
      alternate (std::move (alternateImage)),
      background (std::move (backgroundImage))
{
}

ResourceCache::ImageStates::~ImageStates() = default;

ResourceCache::ResourceCache() = default;

ResourceCache::~ResourceCache()
{
    // The map holds raw pointers and does not delete them itself.
    for (juce::HashMap<juce::String, ImageStates*>::Iterator i (images); i.next();)
        delete i.getValue();

    images.clear();
    // Comes after the entries are deleted, since an image they still referred to would count as
    // used and stay.
    juce::ImageCache::releaseUnusedImages();
}

juce::String ResourceCache::keyOf (const juce::String& name)
{
    return juce::String::fromUTF8 (makeSafeName (name.toStdString()).c_str());
}

void ResourceCache::add (juce::String name,
                         const void* normal, int normalSize,
                         const void* alternate, int alternateSize,
                         const void* background, int backgroundSize)
{
    auto states = std::make_unique<ImageStates> (decodeIfPresent (normal, normalSize),
                                                 decodeIfPresent (alternate, alternateSize),
                                                 decodeIfPresent (background, backgroundSize));

    const auto key = keyOf (name);

    // An absent key yields null here without inserting anything. The new images are already
    // decoded when the old entry goes, and pointers handed out for the old one end here.
    if (auto* replaced = images[key])
        delete replaced;

    images.set (key, states.release());
}

ResourceCache::ImageStates* ResourceCache::get (const juce::String& name) const
{
    const auto key = keyOf (name);
    return images.contains (key) ? images[key] : nullptr;
}

ResourceCache::ImageStates* ResourceCache::operator[] (const juce::String& name) const
{
    return get (name);
}

} // namespace marovel
