// SPDX-License-Identifier: GPL-3.0-or-later

#include "plugin/Resources.h"
#include "plugin/SegmentedPng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Decodes the embedded PNGs piece by piece and checks the outcome against JUCE's own reader, then
// feeds in foreign and damaged data to see it refused. A SegmentedPng is built over the caller's
// bytes and reports through isValid() whether it knows the layout; createImage() supplies the
// target, and decodeSegment() fills in one piece's rows and returns false on failure. It reads
// those bytes at decoding time, so they must stay in place as long as it is used.
struct Embedded
{
    const char* name;
    const char* data;
    int size;
    int minimumSegments;
};

std::vector<Embedded> embeddedImages()
{
    std::vector<Embedded> images {
        { "large_knob", Resources::large_knob_png, Resources::large_knob_pngSize, 135 },
        { "small_knob", Resources::small_knob_png, Resources::small_knob_pngSize, 45 },
        { "background", Resources::background_png, Resources::background_pngSize, 1 },
        { "indicator_light_on", Resources::indicator_light_on_png, Resources::indicator_light_on_pngSize, 1 },
        { "indicator_light_off", Resources::indicator_light_off_png, Resources::indicator_light_off_pngSize, 1 },
        { "push_button_grey", Resources::push_button_grey_png, Resources::push_button_grey_pngSize, 1 },
        { "push_button_orange", Resources::push_button_orange_png, Resources::push_button_orange_pngSize, 1 },
        { "slider_handle", Resources::slider_handle_png, Resources::slider_handle_pngSize, 1 },
        { "slider_track", Resources::slider_track_png, Resources::slider_track_pngSize, 1 },
        { "toggle_button_normal", Resources::toggle_button_normal_png, Resources::toggle_button_normal_pngSize, 1 },
        { "toggle_button_alternate", Resources::toggle_button_alternate_png, Resources::toggle_button_alternate_pngSize, 1 },
    };

    // The doubled small strip has to split into at least 135 pieces, three times the minimum of 45
    // for the same strip at its own size.
    const auto twice = Resources::highResolution();
    images.push_back ({ "large_knob_2x", twice.large_knob_2x_png, twice.large_knob_2x_pngSize, 135 });
    images.push_back ({ "small_knob_2x", twice.small_knob_2x_png, twice.small_knob_2x_pngSize, 135 });
    images.push_back ({ "background_2x", twice.background_2x_png, twice.background_2x_pngSize, 1 });

    return images;
}

/** Decodes every piece, each on a thread of its own; false if any fails. */
bool decodeInParallel (const SegmentedPng& png, const juce::Image& image)
{
    // One view of the pixels shared by all threads. No lock is needed, because each piece writes
    // only its own rows.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    // Not vector<bool>: its packed bits share bytes, so threads that set neighbouring entries
    // would race.
    std::vector<char> decoded ((size_t) png.getNumSegments(), 0);
    std::vector<std::thread> threads;

    // The index is captured by value, since the loop moves on while the thread runs.
    for (int i = 0; i < png.getNumSegments(); ++i)
        threads.emplace_back ([&, i] { decoded[(size_t) i] = png.decodeSegment (i, pixels) ? 1 : 0; });

    // Every thread must finish before the results are read and before the locals they refer to go
    // away.
    for (auto& thread : threads)
        thread.join();

    return std::find (decoded.begin(), decoded.end(), 0) == decoded.end();
}

/** The first pixel (in reading order) where the two differ, or "" if none does. */
std::string firstDifference (const juce::Image& a, const juce::Image& b)
{
    // Byte comparison means something only when format and size agree, and it would run past the
    // smaller image otherwise.
    if (a.getFormat() != b.getFormat() || a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return "format or size";

    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);

    // Covers the picture's bytes only, as the padding at the end of a line may differ between two
    // equal images.
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (pa.getLinePointer (y), pb.getLinePointer (y), (size_t) (a.getWidth() * pa.pixelStride)) != 0)
            return "row " + std::to_string (y);

    return {};
}

// Decoded piece by piece on parallel threads, each embedded image has
// exactly the pixels of JUCE's own PNG reader; a knob strip's pieces are
// whole frames, so that drawing one frame decodes only its piece.
TEST (SegmentedPngTest, PiecesDecodedInParallelGiveJucesPixels)
{
    for (const auto& embedded : embeddedImages())
    {
        SCOPED_TRACE (embedded.name);
        const auto reference = juce::ImageFileFormat::loadFrom (embedded.data, (size_t) embedded.size);
        ASSERT_TRUE (reference.isValid());

        const SegmentedPng png (embedded.data, (size_t) embedded.size);
        ASSERT_TRUE (png.isValid());
        EXPECT_GE (png.getNumSegments(), embedded.minimumSegments);

        // An image taller than wide is treated as a column of square frames, so each piece must
        // start on a multiple of the width: with a width of 100, row 200 is accepted and row 150
        // is not. An image in one piece starts at row 0 and passes.
        if (png.getHeight() > png.getWidth())
        {
            for (int i = 0; i < png.getNumSegments(); ++i)
                ASSERT_EQ (png.getSegmentRows (i).getStart() % png.getWidth(), 0) << "piece " << i;
        }
        EXPECT_EQ (png.getWidth(), reference.getWidth());
        EXPECT_EQ (png.getHeight(), reference.getHeight());

        const auto image = png.createImage();
        ASSERT_TRUE (decodeInParallel (png, image));
        EXPECT_EQ (firstDifference (image, reference), "");
        // JUCE's reader notes on the image whether the file had alpha. Pixels alone would not show
        // that this note is missing.
        EXPECT_EQ (image.getProperties()->getWithDefault ("originalImageHadAlpha", {}),
                   reference.getProperties()->getWithDefault ("originalImageHadAlpha", {}));
    }
}

// What is not the artwork tool's layout is refused before anything is
// decoded, so its owner can fall back on JUCE's reader; a piece that does
// not inflate to its rows reports it.
TEST (SegmentedPngTest, OtherOrDamagedDataIsRefused)
{
    const juce::MemoryBlock large (Resources::large_knob_png, (size_t) Resources::large_knob_pngSize);

    // A sound PNG that lacks the piece layout, to show that being a PNG is not enough.
    juce::MemoryOutputStream written;
    juce::PNGImageFormat().writeImageToStream (juce::Image (juce::Image::ARGB, 8, 8, true), written);

    // Changes a copy, so each case starts from intact data.
    const auto modified = [&large] (auto change) {
        auto copy = large;
        change (static_cast<juce::uint8*> (copy.getData()), copy.getSize());
        return copy;
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
        bool valid;
    };
    // Offsets follow the PNG format: 8 bytes of signature, then the 25-byte IHDR chunk with the
    // bit depth at 24 and the interlace method at 28. The next chunk's big-endian length starts at
    // 33, so 0x7f there claims more than two billion bytes.
    const Case cases[] = {
        { "empty", {}, false },
        { "not a PNG", juce::MemoryBlock ("GIF89a and more bytes than a signature", 38), false },
        { "a PNG written by JUCE", written.getMemoryBlock(), false },
        { "cut in the middle", juce::MemoryBlock (large.getData(), large.getSize() / 2), false },
        { "cut inside the header", juce::MemoryBlock (large.getData(), 20), false },
        { "16 bits per sample", modified ([] (juce::uint8* d, size_t) { d[24] = 16; }), false },
        { "interlaced", modified ([] (juce::uint8* d, size_t) { d[28] = 1; }), false },
        { "a chunk length past the end", modified ([] (juce::uint8* d, size_t) { d[33] = 0x7f; }), false },
        { "whole", large, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SegmentedPng (c.data.getData(), c.data.getSize()).isValid(), c.valid) << c.what;

    EXPECT_FALSE (SegmentedPng (nullptr, 100).isValid());

    // An invalid block type at the start of the second piece's deflate data.
    const SegmentedPng whole (large.getData(), large.getSize());
    // The damage below goes into the second piece, so there has to be one.
    ASSERT_GE (whole.getNumSegments(), 2);
    auto damaged = large;
    // Built before the bytes are changed, so the layout is read from intact data and the damage
    // shows only when the piece is decoded.
    const SegmentedPng layout (damaged.getData(), damaged.getSize());
    const auto image = layout.createImage();
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    // The second IDAT: after the signature, IHDR (25), mvSG (16) and the first IDAT.
    auto* bytes = static_cast<juce::uint8*> (damaged.getData());
    // Offset 49 holds the length field of the first IDAT.
    const auto firstLength = (size_t) juce::ByteOrder::bigEndianInt (bytes + 8 + 25 + 16);
    // A chunk has 12 bytes besides its data, and 8 of them come before it. With a first length of
    // 1000 this is byte 49 + 12 + 1000 + 8 = 1069. The low bits of 0x06 give block type 3, which
    // deflate reserves.
    bytes[8 + 25 + 16 + 12 + firstLength + 8] = 0x06;

    // Damage stays within its piece: the first still decodes, the second reports failure, and an
    // index one past the last is refused.
    EXPECT_TRUE (layout.decodeSegment (0, pixels));
    EXPECT_FALSE (layout.decodeSegment (1, pixels));
    EXPECT_FALSE (layout.decodeSegment (layout.getNumSegments(), pixels));

    // A target whose size is not the image's must be refused, since the rows would not fit in it.
    const juce::Image wrongSize (juce::Image::ARGB, 4, 4, true);
    EXPECT_FALSE (layout.decodeSegment (0, juce::Image::BitmapData (wrongSize, juce::Image::BitmapData::writeOnly)));
}

} // namespace
