// SPDX-License-Identifier: GPL-3.0-or-later

// Threads: a batch of decoding is a fixed list of pieces (a piece of a
// segmented PNG, or a whole image) and a few short-lived threads that take
// pieces by an atomic index until none is left. The list, each segmented
// image and its bitmap data are made before the threads start, and thread
// creation orders that before every worker's reads. Each piece is taken by
// one thread only and writes only its own rows of its image, or its own
// entry's image, and its own "decoded" flag. The owner reads the images and
// the flags only after joining every thread, and the join orders those
// writes before the reads; a thread that failed to start leaves its pieces
// to the others, or to the owner, which takes pieces too while it waits.
// The batch begun by the constructor is ended by publish() (message thread)
// or the destructor; the images at twice the pixels are decoded by a batch
// that publishHighResolution() begins and ends on the message thread. Once
// ended, nothing of this class runs on a thread of its own, so an idle
// plug-in has no thread here.

#include "plugin/DecodedImages.h"

#include "plugin/Resources.h"
#include "plugin/SegmentedPng.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

class DecodedImages::Batch
{
public:
    template <size_t size>
    explicit Batch (std::array<Entry, size>& toDecode)
    {
        for (auto& entry : toDecode)
        {
            if (entry.data == nullptr || entry.size <= 0)
                continue;

            auto png = std::make_shared<const SegmentedPng> (entry.data, (size_t) entry.size);

            if (! png->isValid())
            {
                pieces.push_back ({ &entry, nullptr, nullptr, 0 });
                continue;
            }

            entry.image = png->createImage();
            auto pixels = std::make_shared<const juce::Image::BitmapData> (entry.image, juce::Image::BitmapData::writeOnly);

            for (int i = 0; i < png->getNumSegments(); ++i)
                pieces.push_back ({ &entry, png, pixels, i });
        }

        // The large pieces first, so that no thread is left with one at the end.
        std::stable_sort (pieces.begin(), pieces.end(), [] (const Piece& a, const Piece& b) {
            return a.entry->size / (a.png != nullptr ? a.png->getNumSegments() : 1)
                   > b.entry->size / (b.png != nullptr ? b.png->getNumSegments() : 1);
        });

        const auto cores = (size_t) std::clamp (std::thread::hardware_concurrency(), 2u, (unsigned) maxThreads);

        try
        {
            threads.reserve (cores);

            for (size_t i = 0; i < std::min (cores, pieces.size()); ++i)
                threads.emplace_back ([this] { decodePieces(); });
        }
        catch (const std::system_error&)
        {
        }
    }

    /** Takes pieces on the calling thread too, waits for the threads, and
        clears every image that did not decode whole, so that the resource
        cache decodes it itself.
    */
    void finish()
    {
        decodePieces();

        for (auto& thread : threads)
            thread.join();

        threads.clear();

        for (const auto& piece : pieces)
            if (! piece.decoded)
                piece.entry->image = {};
    }

    ~Batch()
    {
        for (auto& thread : threads)
            thread.join();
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
        // reads was made before the threads started, what it writes is read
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
    std::vector<std::thread> threads;

    JUCE_DECLARE_NON_COPYABLE (Batch)
};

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
      highResolutionEntries { { { Resources::highResolution().large_knob_2x_png, Resources::highResolution().large_knob_2x_pngSize, {} },
                                { Resources::highResolution().small_knob_2x_png, Resources::highResolution().small_knob_2x_pngSize, {} },
                                { Resources::highResolution().background_2x_png, Resources::highResolution().background_2x_pngSize, {} } } },
      pending (std::make_unique<Batch> (entries))
{
}

DecodedImages::~DecodedImages() = default;

void DecodedImages::publish()
{
    if (pending != nullptr)
    {
        pending->finish();
        pending = nullptr;
    }

    addToImageCache (entries);
}

void DecodedImages::publishHighResolution()
{
    if (! highResolutionDecoded)
    {
        highResolutionDecoded = true;
        Batch (highResolutionEntries).finish();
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
