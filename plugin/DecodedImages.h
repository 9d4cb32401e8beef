// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <thread>

/** The plug-in's embedded images, decoded once per process ahead of the first
    editor and kept for as long as a processor lives.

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
    /** Starts decoding on short-lived background threads and returns at once. */
    DecodedImages();

    /** Waits for decoding still under way. */
    ~DecodedImages();

    /** Waits for the decoding to finish and adds every image to JUCE's image
        cache under the address of its data, unless the cache holds it
        already. Message thread only.
    */
    void publish();

    /** The same for the editor's images at twice the pixels, which only an
        enlarged editor needs: the first call decodes them (about 40 MB of
        pixels, kept from then on like the others), later calls only put
        them back into JUCE's image cache. Message thread only.
    */
    void publishHighResolution();

    static constexpr int numImages = 11;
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

    std::array<Entry, numImages> entries;
    std::array<Entry, numHighResolutionImages> highResolutionEntries;
    bool highResolutionDecoded = false;

    // Decodes the images from the constructor on, until publish() or the destructor joins it.
    std::thread decoding;

    JUCE_DECLARE_NON_COPYABLE (DecodedImages)
};
