// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "plugin/Resources.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

/** The plug-in's embedded images, decoded once per process when the first
    editor asks for them and kept from then on for as long as a processor
    lives. A process whose host never opens an editor decodes nothing.

    Each editor still builds its own resource cache, which asks JUCE's image
    cache for every image by the address of its data; publish() puts the
    decoded images there first, so that lookup finds them, and because this
    object keeps a reference to each, the cache's release at the editor's
    close drops nothing that the next editor would have to decode again.

    Processors share one instance (juce::SharedResourcePointer); the images
    are shared pixel data, so further instances cost nothing.
*/
class DecodedImages
{
public:
    /** Decodes nothing yet. */
    DecodedImages();

    /** The first call decodes every embedded image, on the calling thread
        and short-lived helpers it joins before it returns; every call adds
        the images to JUCE's image cache under the address of their data,
        unless the cache holds them already. Message thread only.
    */
    void publish();

    /** The same for the editor's images at twice the pixels, which only an
        enlarged editor needs: the first call decodes them (about 40 MB of
        pixels, kept from then on like the others), later calls only put
        them back into JUCE's image cache. Message thread only.
    */
    void publishHighResolution();

    static constexpr int numHighResolutionImages = 3;

private:
    struct Entry
    {
        const char* data = nullptr;
        int size = 0;
        juce::Image image;
    };

    class Batch;

    template <size_t size>
    static void addToImageCache (const std::array<Entry, size>& toAdd);

    std::array<Entry, Resources::numImages> entries;
    std::array<Entry, numHighResolutionImages> highResolutionEntries;
    bool decoded = false, highResolutionDecoded = false;

    JUCE_DECLARE_NON_COPYABLE (DecodedImages)
};
