// SPDX-License-Identifier: GPL-3.0-or-later

#include "plugin/SegmentedPng.h"

#include <cstring>

namespace
{
// Finds the independently compressed pieces of a PNG and inflates them one at a time into a JUCE
// image. The constructor walks the chunks once, noting where each IDAT body lies and which rows it
// holds, and copies no compressed data. Any early return there leaves the segment list empty,
// which is what marks the object as not valid. Decoding keeps its streams and row buffer local and
// only reads the members, so calls for different pieces share nothing they change.
constexpr juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

// Each byte is widened to unsigned before its shift, as a high byte shifted by 24 would overflow
// an int. The bytes 00 00 01 2C give 300.
juce::uint32 bigEndian (const juce::uint8* p) noexcept
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
}

bool isType (const juce::uint8* type, const char* name) noexcept
{
    return std::memcmp (type, name, 4) == 0;
}
}

SegmentedPng::SegmentedPng (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (bytes == nullptr || size < sizeof (signature) || std::memcmp (bytes, signature, sizeof (signature)) != 0)
        return;

    int segmentRows = 0;
    std::vector<Segment> found;
    size_t position = sizeof (signature);

    // Chunk CRCs are not checked: the data are compiled into the plug-in, and
    // each piece must still inflate to exactly its rows, every row unfiltered.
    while (position + 12 <= size)
    {
        const auto length = (size_t) bigEndian (bytes + position);
        const auto* type = bytes + position + 4;
        const auto* body = type + 4;

        // The loop condition guarantees 12 bytes for length, type and CRC, so this subtraction
        // cannot wrap, whereas adding a huge length to position might.
        if (length > size - position - 12)
            return;

        if (position == sizeof (signature))
        {
            if (! isType (type, "IHDR") || length != 13)
                return;

            width = (int) bigEndian (body);
            height = (int) bigEndian (body + 4);
            hasAlpha = body[9] == 6;

            // A size of 2^31 or more turns negative in the cast and fails here too. The upper
            // limit keeps the row arithmetic below within an int.
            if (width <= 0 || height <= 0 || width > 65536 || height > 65536
                || body[8] != 8 || (body[9] != 2 && body[9] != 6) || body[10] != 0 || body[11] != 0 || body[12] != 0)
                return;
        }
        else if (isType (type, "mvSG") && length == 4 && found.empty())
        {
            // Clamping to the height, known since IHDR must come first, keeps the firstRow product
            // small.
            segmentRows = (int) std::min (bigEndian (body), (juce::uint32) height);
        }
        else if (isType (type, "IDAT"))
        {
            const int firstRow = (int) found.size() * segmentRows;

            // segmentRows is still 0 if no usable mvSG chunk came before the first IDAT.
            if (segmentRows <= 0 || firstRow >= height)
                return;

            // The first piece starts with the zlib header; raw inflate reads the rest.
            const size_t skip = found.empty() ? 2 : 0;

            if (length < skip)
                return;

            // The last piece may be shorter: with 100 rows in pieces of 48, the third starts at
            // row 96 and holds 4.
            found.push_back ({ body + skip, length - skip, firstRow, std::min (segmentRows, height - firstRow) });
        }
        else if (isType (type, "IEND"))
        {
            break;
        }
        else if (! found.empty() || (type[0] & 0x20) == 0)
        {
            // Pieces must follow each other, and a critical chunk we do not know changes the image.
            return;
        }

        position += length + 12;
    }

    // Pieces are published only if they reach the last row, so a truncated file stays invalid.
    if (! found.empty() && found.back().firstRow + found.back().numRows == height)
        segments = std::move (found);
}

juce::Image SegmentedPng::createImage() const
{
    if (! isValid())
        return {};

    // As juce::ImageFileFormat makes it.
    juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false);
    image.getProperties()->set ("originalImageHadAlpha", image.hasAlphaChannel());
    return image;
}

juce::Range<int> SegmentedPng::getSegmentRows (int index) const noexcept
{
    if (index < 0 || index >= getNumSegments())
        return {};

    const auto& segment = segments[(size_t) index];
    return juce::Range<int>::withStartAndLength (segment.firstRow, segment.numRows);
}

bool SegmentedPng::decodeSegment (int index, const juce::Image::BitmapData& destination) const
{
    if (index < 0 || index >= getNumSegments() || destination.width != width || destination.height != height
        || destination.pixelFormat != (hasAlpha ? juce::Image::ARGB : juce::Image::RGB))
        return false;

    const auto& segment = segments[(size_t) index];
    const int channels = hasAlpha ? 4 : 3;
    // The extra byte is the filter type that precedes each PNG row.
    const int rowBytes = 1 + width * channels;

    juce::MemoryInputStream compressed (segment.data, segment.size, false);
    juce::GZIPDecompressorInputStream inflated (&compressed, false, juce::GZIPDecompressorInputStream::deflateFormat);
    juce::HeapBlock<juce::uint8> row ((size_t) rowBytes);

    for (int y = segment.firstRow; y < segment.firstRow + segment.numRows; ++y)
    {
        // A short read means the piece ended early; a nonzero first byte means a filtered row,
        // which this decoder does not undo.
        if (inflated.read (row.get(), rowBytes) != rowBytes || row[0] != 0)
            return false;

        const auto* source = row.get() + 1;
        auto* pixel = destination.getLinePointer (y);

        // The same conversions as JUCE's PNG reader, so the pixels are identical.
        if (hasAlpha)
        {
            for (int x = 0; x < width; ++x, source += 4, pixel += destination.pixelStride)
            {
                auto* argb = reinterpret_cast<juce::PixelARGB*> (pixel);
                argb->setARGB (source[3], source[0], source[1], source[2]);
                // JUCE's ARGB images hold premultiplied colour, while PNG stores it unmultiplied.
                argb->premultiply();
            }
        }
        else
        {
            for (int x = 0; x < width; ++x, source += 3, pixel += destination.pixelStride)
                reinterpret_cast<juce::PixelRGB*> (pixel)->setARGB (0, source[0], source[1], source[2]);
        }
    }

    return true;
}
