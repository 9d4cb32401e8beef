// SPDX-License-Identifier: GPL-3.0-or-later

// Threads: publish() and publishHighResolution() decode on the message
// thread, the first time each is called, by running a batch: a fixed list
// of pieces (a piece of a segmented PNG, or a whole image), taken by an
// atomic index by that thread and up to seven helpers it starts and joins.
// The list, each segmented image and its bitmap data are made before the
// helpers start, and thread creation orders that before their reads. Each
// piece is taken by one thread only and writes only its own rows of its
// image, or its own entry's image, and its own "decoded" flag; the batch's
// thread reads the flags and mends what failed only after joining every
// helper. publish() returns while the helpers still decode: the message
// thread meanwhile builds the editor, which takes references to the images
// and reads their sizes, fixed before the helpers start, but no pixel; the
// Pending it got finishes the batch (joins) before the editor is returned,
// and so before anything draws. A helper that fails to start leaves its
// pieces to the others. Nothing of this class runs before an editor is
// asked for, and nothing on a thread of its own once the batch is finished.

#include "plugin/DecodedImages.h"

#include "plugin/Resources.h"
#include "plugin/SegmentedPng.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#if JUCE_LINUX
 #include <sys/mman.h>
#endif

namespace
{
// Fresh pixels of the large strips in pages of 2 MB where the kernel allows
// it: far fewer page faults, which the helpers would otherwise take side by
// side on one address space. Only whole large pages inside the image.
void adviseLargePages ([[maybe_unused]] const juce::Image::BitmapData& pixels) noexcept
{
#if JUCE_LINUX && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t largePage = std::uintptr_t (2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t> (pixels.data);
    const auto begin = (start + largePage - 1) & ~(largePage - 1);
    const auto end = (start + pixels.size) & ~(largePage - 1);

    if (end > begin)
        madvise (reinterpret_cast<void*> (begin), end - begin, MADV_HUGEPAGE);
#endif
}
} // namespace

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
            adviseLargePages (*pixels);

            for (int i = 0; i < png->getNumSegments(); ++i)
                pieces.push_back ({ entry, png, pixels, i });
        }

        // The large pieces first, so that no thread is left with one at the end.
        std::stable_sort (pieces.begin(), pieces.end(), [] (const Piece& a, const Piece& b) {
            return a.entry->size / (a.png != nullptr ? a.png->getNumSegments() : 1)
                   > b.entry->size / (b.png != nullptr ? b.png->getNumSegments() : 1);
        });
    }

    ~Batch() { finish(); }

    /** Starts the helpers, which decode pieces until none is left. */
    void start()
    {
        const auto cores = (size_t) std::clamp (std::thread::hardware_concurrency(), 2u, (unsigned) maxThreads);

        try
        {
            helpers.reserve (cores - 1);

            for (size_t i = 1; i < std::min (cores, pieces.size()); ++i)
                helpers.emplace_back ([this] { decodePieces(); });
        }
        catch (const std::system_error&)
        {
        }
    }

    /** Decodes what is left on this thread, joins the helpers, and mends
        every image that did not decode whole: an image not yet published is
        cleared, so that the resource cache decodes it itself; a published
        one gets JUCE's own decoding of its data written into its pixels.
    */
    void finish()
    {
        decodePieces();

        for (auto& helper : helpers)
            helper.join();

        helpers.clear();

        for (auto& piece : pieces)
        {
            if (piece.decoded)
                continue;

            if (piece.png == nullptr)
                piece.entry->image = {};
            else
                mend (*piece.entry, *piece.pixels);

            piece.decoded = true;
        }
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

    static void mend (const Entry& entry, const juce::Image::BitmapData& pixels)
    {
        const auto decoded = juce::ImageFileFormat::loadFrom (entry.data, (size_t) entry.size);

        if (decoded.getFormat() != entry.image.getFormat() || decoded.getBounds() != entry.image.getBounds())
        {
            for (int y = 0; y < pixels.height; ++y)
                std::fill_n (pixels.getLinePointer (y), (size_t) (pixels.width * pixels.pixelStride), juce::uint8 (0));

            return;
        }

        const juce::Image::BitmapData source (decoded, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < pixels.height; ++y)
            std::copy_n (source.getLinePointer (y), (size_t) (pixels.width * pixels.pixelStride), pixels.getLinePointer (y));
    }

    std::vector<Piece> pieces;
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> helpers;

    JUCE_DECLARE_NON_COPYABLE (Batch)
};

DecodedImages::DecodedImages()
{
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = { Resources::all()[i].data, Resources::all()[i].size, {} };
}

DecodedImages::Pending::Pending (std::unique_ptr<Batch> toFinish) noexcept
    : batch (std::move (toFinish))
{
}

DecodedImages::Pending::Pending (Pending&&) noexcept = default;
DecodedImages::Pending::~Pending() = default;

DecodedImages::Pending DecodedImages::publish()
{
    if (decoded)
    {
        addToImageCache (entries);
        return {};
    }

    decoded = true;
    auto batch = std::make_unique<Batch> (entries.data(), entries.data() + entries.size());

    // Published before a pixel is set: a resource cache built meanwhile only
    // takes references, and nothing draws before the batch is finished.
    addToImageCache (entries);
    batch->start();
    return Pending (std::move (batch));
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
        Batch batch (highResolutionEntries.data(), highResolutionEntries.data() + highResolutionEntries.size());
        batch.start();
        batch.finish();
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
