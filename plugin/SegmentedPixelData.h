// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "plugin/SegmentedPng.h"

#include <juce_graphics/juce_graphics.h>

#include <mutex>
#include <vector>

/** The pixels of a PNG that the artwork tool wrote in pieces, each piece
    inflated the first time anything reads or writes one of its rows. A knob
    strip is stored in pieces of whole frames, so an editor decodes the
    frames it draws and hardly any others: its first open costs a few
    frames, not the strips. A piece that does not inflate blanks the image.

    To JUCE this is an ordinary software image: every access to pixels goes
    through initialiseBitmapData(), which decodes the rows asked for first.
    Any thread may read; a lock orders the decoding of each piece before
    every read of its rows. The PNG data must outlive the image.
*/
class SegmentedPixelData final : public juce::ImagePixelData
{
public:
    /** An image of the PNG's pixels, none decoded yet; a null image if the
        data is not such a PNG.
    */
    static juce::Image createImage (const void* pngData, size_t pngSize);

    /** How many of the image's pieces have been decoded so far; -1 if it is
        not an image that createImage() made.
    */
    static int countDecodedPieces (const juce::Image&);

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override;
    void initialiseBitmapData (juce::Image::BitmapData&, int x, int y, juce::Image::BitmapData::ReadWriteMode) override;
    juce::ImagePixelData::Ptr clone() override;
    std::unique_ptr<juce::ImageType> createType() const override;

private:
    SegmentedPixelData (const void* pngData, size_t pngSize, juce::Image pixelsToFill);

    void decodeRows (juce::Range<int> rows);
    void blankEverything();

    const SegmentedPng png;
    juce::Image pixels;

    std::mutex decoding;
    std::vector<bool> decoded;
    int undecoded = 0;

    JUCE_DECLARE_NON_COPYABLE (SegmentedPixelData)
};
