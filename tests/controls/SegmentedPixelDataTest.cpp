// SPDX-License-Identifier: GPL-3.0-or-later

#include "plugin/Resources.h"
#include "plugin/SegmentedPixelData.h"
#include "plugin/SegmentedPng.h"
#include "EmbeddedImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace
{

bool sameRows (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData pa (a, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    const juce::Image::BitmapData pb (b, area.getX(), area.getY(), area.getWidth(), area.getHeight());

    for (int y = 0; y < area.getHeight(); ++y)
        if (std::memcmp (pa.getLinePointer (y), pb.getLinePointer (y), (size_t) (area.getWidth() * pa.pixelStride)) != 0)
            return false;

    return true;
}

/** A frame of the strip drawn as a knob draws it, into an image of its own. */
juce::Image drawFrame (const juce::Image& strip, int frame)
{
    const auto size = strip.getWidth();
    juce::Image drawn (juce::Image::ARGB, size, size, true);
    juce::Graphics g (drawn);
    g.drawImageTransformed (strip.getClippedImage ({ 0, frame * size, size, size }), juce::AffineTransform());
    return drawn;
}

// Drawing a frame decodes its piece and no other, and draws what JUCE's
// reader gives for that frame; whatever reads the whole image, a copy
// included, gets every row as JUCE's reader makes it.
TEST (SegmentedPixelDataTest, DecodesTheFramesThatAreDrawnAndNoOthers)
{
    for (const auto& strip : controls_test::knobStrips())
    {
        SCOPED_TRACE (strip.name);
        const auto reference = juce::ImageFileFormat::loadFrom (strip.data, (size_t) strip.size);
        const auto image = SegmentedPixelData::createImage (strip.data, (size_t) strip.size);
        const SegmentedPng png (strip.data, (size_t) strip.size);
        ASSERT_TRUE (image.isValid());
        ASSERT_EQ (image.getBounds(), reference.getBounds());
        EXPECT_EQ (image.getFormat(), reference.getFormat());
        EXPECT_EQ (SegmentedPixelData::countDecodedPieces (image), 0);

        const auto size = image.getWidth();
        const auto frames = image.getHeight() / size;

        for (const int frame : { frames / 2, 0, frames - 1 })
        {
            const auto drawn = drawFrame (image, frame);
            EXPECT_TRUE (sameRows (drawn, drawFrame (reference, frame), drawn.getBounds())) << "frame " << frame;
        }

        EXPECT_EQ (SegmentedPixelData::countDecodedPieces (image), 3);
        EXPECT_EQ (image.getPixelAt (size / 2, size + size / 2), reference.getPixelAt (size / 2, size + size / 2));
        EXPECT_LE (SegmentedPixelData::countDecodedPieces (image), 4);

        EXPECT_TRUE (sameRows (image.createCopy(), reference, reference.getBounds()));
        EXPECT_EQ (SegmentedPixelData::countDecodedPieces (image), png.getNumSegments());
        EXPECT_TRUE (sameRows (image, reference, reference.getBounds()));
    }

    EXPECT_EQ (SegmentedPixelData::countDecodedPieces (juce::Image (juce::Image::ARGB, 4, 4, true)), -1);
    EXPECT_FALSE (SegmentedPixelData::createImage ("GIF89a", 6).isValid());
}

// Several threads drawing frames of one strip at once decode each piece
// once, under the image's lock, and all draw the right pixels.
TEST (SegmentedPixelDataTest, FramesDrawnOnSeveralThreadsAtOnce)
{
    const auto reference = juce::ImageFileFormat::loadFrom (Resources::small_knob_png, (size_t) Resources::small_knob_pngSize);
    const auto image = SegmentedPixelData::createImage (Resources::small_knob_png, (size_t) Resources::small_knob_pngSize);
    ASSERT_TRUE (image.isValid());
    const auto frames = image.getHeight() / image.getWidth();

    constexpr int numThreads = 4;
    std::vector<int> wrong (numThreads, 0);
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t] {
            for (int frame = t; frame < frames; frame += 2)
            {
                const auto drawn = drawFrame (image, frame);
                wrong[(size_t) t] += sameRows (drawn, drawFrame (reference, frame), drawn.getBounds()) ? 0 : 1;
            }
        });

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (wrong, std::vector<int> (numThreads, 0));
    EXPECT_TRUE (sameRows (image, reference, reference.getBounds()));
}

// A piece that does not inflate blanks the image, never leaving rows of
// whatever the memory held (nor handing the damage to JUCE's reader, whose
// libpng error path ends the process).
TEST (SegmentedPixelDataTest, ADamagedPieceBlanksTheImage)
{
    juce::MemoryBlock damaged (Resources::large_knob_png, (size_t) Resources::large_knob_pngSize);

    // An invalid block type at the start of the second piece's deflate data:
    // after the signature, IHDR (25), mvSG (16) and the first IDAT.
    auto* bytes = static_cast<juce::uint8*> (damaged.getData());
    const auto firstLength = (size_t) juce::ByteOrder::bigEndianInt (bytes + 8 + 25 + 16);
    bytes[8 + 25 + 16 + 12 + firstLength + 8] = 0x06;

    const auto image = SegmentedPixelData::createImage (damaged.getData(), damaged.getSize());
    ASSERT_TRUE (image.isValid());
    const auto size = image.getWidth();
    EXPECT_NE (image.getPixelAt (size / 2, size / 2), juce::Colour()) << "the first piece is whole";

    const juce::Image blank (juce::Image::ARGB, size, size, true);

    for (const int frame : { 1, 0 })
        EXPECT_TRUE (sameRows (drawFrame (image, frame), blank, blank.getBounds())) << "frame " << frame;

    EXPECT_EQ (SegmentedPixelData::countDecodedPieces (image), SegmentedPng (damaged.getData(), damaged.getSize()).getNumSegments());
}

} // namespace
