// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** A PNG as the artwork tool writes it: 8-bit RGB or RGBA, no row filters,
    and its rows compressed in pieces that each start afresh (a full flush),
    one IDAT chunk per piece, with the rows per piece in an "mvSG" chunk.
    Each piece inflates on its own, so the pieces of one image can be
    decoded on several threads at once into the one image.

    The pixels come out exactly as juce::ImageFileFormat gives them. Any other
    PNG, or a damaged one, is simply not valid here: decode it the usual way.
    The data must outlive this object.
*/
class SegmentedPng
{
public:
    /** Reads the layout of the data; nothing is inflated yet. */
    SegmentedPng (const void* data, size_t size);

    /** True if the data is such a PNG and its pieces can be decoded. */
    bool isValid() const noexcept { return ! segments.empty(); }

    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }
    int getNumSegments() const noexcept { return (int) segments.size(); }

    /** The rows a piece holds; an empty range for an index out of range. */
    juce::Range<int> getSegmentRows (int index) const noexcept;

    /** A new image of this PNG's size and format, its pixels not yet set. */
    juce::Image createImage() const;

    /** Inflates one piece into its rows of an image made by createImage(),
        given as its bitmap data. Different pieces may be decoded at the
        same time on different threads: each writes only its own rows.
        Returns false, leaving its rows undefined, if the piece is damaged.
    */
    bool decodeSegment (int index, const juce::Image::BitmapData& destination) const;

private:
    struct Segment
    {
        const juce::uint8* data = nullptr;
        size_t size = 0;
        int firstRow = 0, numRows = 0;
    };

    std::vector<Segment> segments;
    int width = 0, height = 0;
    bool hasAlpha = false;
};
