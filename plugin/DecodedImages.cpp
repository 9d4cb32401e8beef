// SPDX-License-Identifier: GPL-3.0-or-later

// Threads: publish() and publishHighResolution() decode on the message
// thread, the first time each is called, by running a batch: a fixed list
// of pieces (a piece of a segmented PNG, or a whole image), taken by an
// atomic index by that thread and up to seven helpers it starts and joins
// before it returns. The list, each segmented image and its bitmap data are
// made before the helpers start, and thread creation orders that before
// their reads. Each piece is taken by one thread only and writes only its
// own rows of its image, or its own entry's image, and its own "decoded"
// flag; the batch's thread reads the flags and clears what failed only after
// joining every helper. A helper that fails to start leaves its pieces to
// the others. Nothing of this class runs before an editor is asked for, and
// nothing runs on a thread of its own once the call has returned.

#include "plugin/DecodedImages.h"

#include "plugin/Resources.h"
#include "plugin/SegmentedPng.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

class DecodedImages::Batch
{
public:
    Batch (Entry* first, Entry* last)
    {
        for (auto* entry = first; entry != last; ++entry)
        {
            if (entry->data == nullptr || entry->size <= 0)
                continue;

            auto png = std::make_shared<const SegmentedPng> (entry->data, (size_t) entry->size);

            if (! png->isValid())
            {
                pieces.push_back ({ entry, nullptr, nullptr, 0 });
                continue;
            }

            entry->image = png->createImage();
            auto pixels = std::make_shared<const juce::Image::BitmapData> (entry->image, juce::Image::BitmapData::writeOnly);

            for (int i = 0; i < png->getNumSegments(); ++i)
                pieces.push_back ({ entry, png, pixels, i });
        }

        // The large pieces first, so that no thread is left with one at the end.
        std::stable_sort (pieces.begin(), pieces.end(), [] (const Piece& a, const Piece& b) {
            return a.entry->size / (a.png != nullptr ? a.png->getNumSegments() : 1)
                   > b.entry->size / (b.png != nullptr ? b.png->getNumSegments() : 1);
        });
    }

    /** Decodes every piece on this thread and its helpers, returns once all
        are done, and clears every image that did not decode whole, so that
        the resource cache decodes it itself.
    */
    void run()
    {
        const auto cores = (size_t) std::clamp (std::thread::hardware_concurrency(), 2u, (unsigned) maxThreads);
        std::vector<std::thread> helpers;

        try
        {
            helpers.reserve (cores - 1);

            for (size_t i = 1; i < std::min (cores, pieces.size()); ++i)
                helpers.emplace_back ([this] { decodePieces(); });
        }
        catch (const std::system_error&)
        {
        }

        decodePieces();

        for (auto& helper : helpers)
            helper.join();

        for (const auto& piece : pieces)
            if (! piece.decoded)
                piece.entry->image = {};
    }

private:
    static constexpr int maxThreads = 8;

    struct Piece
    {
        Entry* entry;
        std::shared_ptr<const SegmentedPng> png;
        std::shared_ptr<const juce::Image::BitmapData> pixels;
        int segment;
        bool decoded = false;
    };

    void decodePieces()
    {
        // relaxed: the index only hands each piece to one thread; what a piece
        // reads was made before the helpers started, what it writes is read
        // after they are joined.
        for (auto i = next.fetch_add (1, std::memory_order_relaxed); i < pieces.size();
             i = next.fetch_add (1, std::memory_order_relaxed))
        {
            auto& piece = pieces[i];

            if (piece.png != nullptr)
            {
                piece.decoded = piece.png->decodeSegment (piece.segment, *piece.pixels);
            }
            else
            {
                piece.entry->image = juce::ImageFileFormat::loadFrom (piece.entry->data, (size_t) piece.entry->size);
                piece.decoded = piece.entry->image.isValid();
            }
        }
    }

    std::vector<Piece> pieces;
    std::atomic<size_t> next { 0 };

    JUCE_DECLARE_NON_COPYABLE (Batch)
};

DecodedImages::DecodedImages()
{
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = { Resources::all()[i].data, Resources::all()[i].size, {} };
}

void DecodedImages::publish()
{
    if (! decoded)
    {
        decoded = true;
        Batch (entries.data(), entries.data() + entries.size()).run();
    }

    addToImageCache (entries);
}

void DecodedImages::publishHighResolution()
{
    if (! highResolutionDecoded)
    {
        highResolutionDecoded = true;

        // Asked for only now: a module may read them from files.
        const auto twice = Resources::highResolution();
        highResolutionEntries = { { { twice.large_knob_2x_png, twice.large_knob_2x_pngSize, {} },
                                    { twice.small_knob_2x_png, twice.small_knob_2x_pngSize, {} },
                                    { twice.background_2x_png, twice.background_2x_pngSize, {} } } };
        Batch (highResolutionEntries.data(), highResolutionEntries.data() + highResolutionEntries.size()).run();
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
