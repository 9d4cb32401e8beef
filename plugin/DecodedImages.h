// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "plugin/Resources.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <memory>

/** The plug-in's embedded images, made once per process when the first
    editor asks for them and kept from then on for as long as a processor
    lives. A process whose host never opens an editor makes nothing, and
    the knob strips decode only the frames that something draws
    (SegmentedPixelData), the first time it draws them.

    Each editor still builds its own resource cache, which asks JUCE's image
    cache for every image by the address of its data; publish() puts the
    images there first, so that lookup finds them, and because this object
    keeps a reference to each, the cache's release at the editor's close
    drops nothing that the next editor would have to decode again.

    Processors share one instance (juce::SharedResourcePointer); the images
    are shared pixel data, so further instances cost nothing.
*/
class DecodedImages
{
public:
    /** Makes nothing yet. */
    DecodedImages();

    /** Adds every embedded image to JUCE's image cache under the address of
        its data, unless the cache holds it already; the first call makes
        them, decoding no pixel of the segmented ones. Message thread only.
    */
    void publish();

    /** The same for the editor's images at twice the pixels, which only an
        enlarged editor needs (about 40 MB once every frame has been drawn).
        Message thread only.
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

    template <size_t size>
    static void publish (std::array<Entry, size>& entries, bool& made);

    std::array<Entry, Resources::numImages> entries;
    std::array<Entry, numHighResolutionImages> highResolutionEntries;
    bool made = false, highResolutionMade = false;

    JUCE_DECLARE_NON_COPYABLE (DecodedImages)
};
