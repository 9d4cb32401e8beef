// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "plugin/Resources.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <memory>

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

    class Batch;

    /** What publish() leaves to do: its destructor finishes decoding, on the
        calling thread and the helpers, which it joins. Until then no pixel
        of the published images may be read; one left unused finishes at once.
    */
    class Pending
    {
    public:
        Pending() noexcept = default;
        Pending (Pending&&) noexcept;
        ~Pending();

    private:
        friend class DecodedImages;
        explicit Pending (std::unique_ptr<Batch>) noexcept;

        std::unique_ptr<Batch> batch;
    };

    /** Adds every embedded image to JUCE's image cache under the address of
        its data, unless the cache holds it already. The first call decodes
        them: it publishes the images at once and leaves short-lived helper
        threads decoding their pixels until the returned object goes, so
        that the caller can build an editor meanwhile. Message thread only.
    */
    Pending publish();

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

    template <size_t size>
    static void addToImageCache (const std::array<Entry, size>& toAdd);

    std::array<Entry, Resources::numImages> entries;
    std::array<Entry, numHighResolutionImages> highResolutionEntries;
    bool decoded = false, highResolutionDecoded = false;

    JUCE_DECLARE_NON_COPYABLE (DecodedImages)
};
