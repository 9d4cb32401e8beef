// SPDX-License-Identifier: GPL-3.0-or-later

#include "plugin/SegmentedPixelData.h"

#include <algorithm>

// Serves a PNG made of separately decodable pieces as a juce::Image whose pixels are filled in on
// demand. An inner image, pixels, holds the memory; each request for a drawing context, bitmap
// access or clone first runs decodeRows() for the rows it needs, then passes to that inner image.
// The decoded flags and the undecoded count, guarded by the decoding mutex, keep a piece from
// being decoded twice. Data that SegmentedPng finds invalid give a null image.
juce::Image SegmentedPixelData::createImage (const void* pngData, size_t pngSize)
{
    SegmentedPng png (pngData, pngSize);

    if (! png.isValid())
        return {};

    juce::Image image (new SegmentedPixelData (pngData, pngSize, png.createImage()));

    // As juce::ImageFileFormat marks what it decodes.
    image.getProperties()->set ("originalImageHadAlpha", image.hasAlphaChannel());
    return image;
}

int SegmentedPixelData::countDecodedPieces (const juce::Image& image)
{
    auto* segmented = dynamic_cast<SegmentedPixelData*> (image.getPixelData());

    if (segmented == nullptr)
        return -1;

    const std::lock_guard<std::mutex> guard (segmented->decoding);
    return (int) std::count (segmented->decoded.begin(), segmented->decoded.end(), true);
}

// The base class takes format and size from pixelsToFill before it is moved into pixels; png must
// be initialised before decoded and undecoded, which ask it for the number of pieces.
SegmentedPixelData::SegmentedPixelData (const void* pngData, size_t pngSize, juce::Image pixelsToFill)
    : juce::ImagePixelData (pixelsToFill.getFormat(), pixelsToFill.getWidth(), pixelsToFill.getHeight()),
      png (pngData, pngSize),
      pixels (std::move (pixelsToFill)),
      decoded ((size_t) png.getNumSegments(), false),
      undecoded (png.getNumSegments())
{
}

std::unique_ptr<juce::LowLevelGraphicsContext> SegmentedPixelData::createLowLevelContext()
{
    // A context may draw on any row, and a piece decoded later would overwrite what was drawn.
    decodeRows ({ 0, height });
    sendDataChangeMessage();
    return pixels.getPixelData()->createLowLevelContext();
}

// Decodes only the pieces that touch the rows asked for: y = 100 with height 50 needs rows 100 to
// 149. This applies to writing too, so that no later decode replaces written pixels.
void SegmentedPixelData::initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y,
                                               juce::Image::BitmapData::ReadWriteMode mode)
{
    // JUCE sets the size asked for before it asks for the pixels.
    decodeRows (juce::Range<int>::withStartAndLength (y, std::max (1, bitmap.height)));
    pixels.getPixelData()->initialiseBitmapData (bitmap, x, y, mode);

    if (mode != juce::Image::BitmapData::readOnly)
        sendDataChangeMessage();
}

juce::ImagePixelData::Ptr SegmentedPixelData::clone()
{
    decodeRows ({ 0, height });
    return pixels.getPixelData()->clone();
}

std::unique_ptr<juce::ImageType> SegmentedPixelData::createType() const
{
    return std::make_unique<juce::SoftwareImageType>();
}

void SegmentedPixelData::decodeRows (juce::Range<int> rows)
{
    // Held throughout decoding, so a second thread wanting the same rows waits until they are
    // filled.
    const std::lock_guard<std::mutex> guard (decoding);

    if (undecoded == 0)
        return;

    const juce::Image::BitmapData destination (pixels, juce::Image::BitmapData::writeOnly);

    for (int i = 0; i < png.getNumSegments(); ++i)
    {
        if (decoded[(size_t) i] || ! png.getSegmentRows (i).intersects (rows))
            continue;

        if (! png.decodeSegment (i, destination))
        {
            // One bad piece gives up the whole image, including pieces already decoded.
            blankEverything();
            return;
        }

        decoded[(size_t) i] = true;
        --undecoded;
    }
}

void SegmentedPixelData::blankEverything()
{
    // Damaged data: blank rather than rows of whatever the memory held. Not
    // JUCE's reader, whose libpng error path ends the process on such data.
    const juce::Image::BitmapData destination (pixels, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < destination.height; ++y)
        std::fill_n (destination.getLinePointer (y), (size_t) (destination.width * destination.pixelStride), juce::uint8 (0));

    // Marking every piece decoded stops later calls from trying the damaged data again.
    std::fill (decoded.begin(), decoded.end(), true);
    undecoded = 0;
}
