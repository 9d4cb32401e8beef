// SPDX-License-Identifier: GPL-3.0-or-later

#include "plugin/DecodedImages.h"
#include "plugin/Resources.h"
#include "EmbeddedImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

using controls_test::EmbeddedImage;
using controls_test::highResolutionImages;

// Publishes decoded images into JUCE's image cache and checks that they are found there with the
// pixels of JUCE's own reader, then gone once their holder has been destroyed. The lookups never
// decode, so a null image means that nothing is in the cache for that data. The cache is shared by
// the whole process, so each test releases unused images before it looks for an absence.
std::vector<EmbeddedImage> editorImages()
{
    return {
        { "large_knob", Resources::large_knob_png, Resources::large_knob_pngSize },
        { "small_knob", Resources::small_knob_png, Resources::small_knob_pngSize },
        { "background", Resources::background_png, Resources::background_pngSize },
        { "indicator_light_on", Resources::indicator_light_on_png, Resources::indicator_light_on_pngSize },
        { "slider_track", Resources::slider_track_png, Resources::slider_track_pngSize },
        { "toggle_button_alternate", Resources::toggle_button_alternate_png, Resources::toggle_button_alternate_pngSize },
    };
}

juce::Image cached (const EmbeddedImage& image)
{
    // The data's address is the key that ImageCache::getFromMemory() uses too. That call would
    // decode on a miss; this one returns a null image.
    return juce::ImageCache::getFromHashCode ((juce::int64) (juce::pointer_sized_int) image.data);
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getFormat() != b.getFormat() || a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;

    // Row by row, because lines may end in padding that is not part of the picture.
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (pa.getLinePointer (y), pb.getLinePointer (y), (size_t) (a.getWidth() * pa.pixelStride)) != 0)
            return false;

    return true;
}

// What is published reads as what JUCE's reader makes of the same data, at
// both resolutions; published again, the same pixel data.
TEST (DecodedImagesTest, PublishesJucesPixels)
{
    // Drops images left over from earlier tests, so that what is found below comes from publish().
    juce::ImageCache::releaseUnusedImages();
    auto decoded = std::make_unique<DecodedImages>();
    decoded->publish();

    const auto expectPublished = [] (const EmbeddedImage& image) {
        SCOPED_TRACE (image.name);
        const auto published = cached (image);
        ASSERT_TRUE (published.isValid());
        EXPECT_TRUE (samePixels (published, juce::ImageFileFormat::loadFrom (image.data, (size_t) image.size)));
    };

    for (const auto& image : editorImages())
        expectPublished (image);

    decoded->publishHighResolution();
    const auto first = cached (highResolutionImages()[0]).getPixelData();
    // Drops what only the cache refers to; an equal pointer afterwards shows that the pixels were
    // kept, not decoded again.
    juce::ImageCache::releaseUnusedImages();
    decoded->publishHighResolution();
    EXPECT_EQ (cached (highResolutionImages()[0]).getPixelData(), first);

    for (const auto& image : highResolutionImages())
        expectPublished (image);

    // The holder goes first: while it lives, its images count as used and the release would leave
    // them.
    decoded = nullptr;
    juce::ImageCache::releaseUnusedImages();
    EXPECT_TRUE (cached (editorImages()[0]).isNull());
}

// A plug-in unloaded straight after loading, with no editor ever asking,
// publishes nothing; what it published goes with the last holder.
TEST (DecodedImagesTest, NothingBeforeAnEditorAsksAndNothingLeftAfter)
{
    for (int round = 0; round < 5; ++round)
        DecodedImages decoded;

    juce::ImageCache::releaseUnusedImages();
    EXPECT_TRUE (cached (editorImages()[0]).isNull()) << "nothing published";

    {
        DecodedImages decoded;
        decoded.publish();
        EXPECT_FALSE (cached (editorImages()[0]).isNull());
    }

    juce::ImageCache::releaseUnusedImages();
    EXPECT_TRUE (cached (editorImages()[0]).isNull()) << "released with the last holder";
}

} // namespace
