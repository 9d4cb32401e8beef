// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/ResourceCache.h"
#include "plugin/Resources.h"
#include "tests/support/EditorSize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{

using marovel::ResourceCache;

class ResourceCacheTest : public ::testing::Test
{
protected:
    std::unique_ptr<ResourceCache> cache { createResourceCache() };
};

TEST_F (ResourceCacheTest, KeysKeepLettersAndDigitsAndTheirCase)
{
    // All three spellings reduce to the key largeknob, so they must return the same entry, not
    // merely equal images.
    auto* knob = cache->get ("large_knob");
    ASSERT_NE (knob, nullptr);
    EXPECT_EQ (cache->get ("largeknob"), knob);
    EXPECT_EQ (cache->get ("large knob!"), knob);
    EXPECT_EQ ((*cache)["large_knob"], knob);

    // Each name misses for its own reason: Large_Knob keeps its capitals, the empty name and
    // unknown match no entry, and the 2 in large_knob2 stays part of the key.
    for (auto* name : { "Large_Knob", "", "unknown", "large_knob2" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (cache->get (name), nullptr);
        EXPECT_EQ ((*cache)[name], nullptr);
    }
}

// Pixel sizes of every slot; 0 x 0 is a null image.
struct EntryCase
{
    const char* name;
    int normalWidth, normalHeight;
    int alternateWidth, alternateHeight;
    int backgroundWidth, backgroundHeight;
};

// The knob strips are 135 square frames stacked vertically: 115 x 135 = 15525 and 68 x 135 = 9180.
// A strip with another frame count has to be changed here and in the rotation test.
const EntryCase standardEntries[] = {
    { "indicator_light", 24, 24, 24, 24, 0, 0 },
    { "push_button", 72, 24, 72, 24, 0, 0 },
    { "slider", 59, 52, 0, 0, 62, 134 },
    { "toggle_button", 72, 24, 72, 24, 0, 0 },
    { "large_knob", 115, 15525, 0, 0, 0, 0 },
    { "small_knob", 68, 9180, 0, 0, 0, 0 },
};

// A width of 0 alone selects the null case, and the height is then ignored. A failed assertion
// leaves only this helper, so the caller goes on to the remaining slots.
void expectImage (const juce::Image& image, int width, int height, const char* slot)
{
    SCOPED_TRACE (slot);

    if (width == 0)
    {
        EXPECT_FALSE (image.isValid());
        return;
    }

    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), width);
    EXPECT_EQ (image.getHeight(), height);
    EXPECT_TRUE (image.hasAlphaChannel());
}

TEST_F (ResourceCacheTest, HoldsTheSixStandardEntriesWithTheirImages)
{
    // The loop looks up expected names only, so this count is what reveals an additional entry.
    EXPECT_EQ (cache->size(), 6);

    for (const auto& entry : standardEntries)
    {
        SCOPED_TRACE (entry.name);
        auto* states = cache->get (entry.name);
        ASSERT_NE (states, nullptr);
        expectImage (states->normal, entry.normalWidth, entry.normalHeight, "normal");
        expectImage (states->alternate, entry.alternateWidth, entry.alternateHeight, "alternate");
        expectImage (states->background, entry.backgroundWidth, entry.backgroundHeight, "background");
    }
}

TEST (Resources, BackgroundIsAnOpaquePanelOfTheEditorsSize)
{
    // Decoded directly from the data, without the image cache, so no cached copy can influence the
    // result.
    const auto background = juce::ImageFileFormat::loadFrom (Resources::background_png, (size_t) Resources::background_pngSize);
    ASSERT_TRUE (background.isValid());
    EXPECT_EQ (background.getWidth(), testsupport::editorWidth);
    EXPECT_EQ (background.getHeight(), testsupport::editorHeight);
    EXPECT_FALSE (background.hasAlphaChannel());
}

// The strips turn clockwise: frame 0 points to the lower left, the middle
// frame straight up, the last to the lower right. The pointer is the only
// orange inside the knob's face, so its centroid gives the direction.
juce::Point<float> pointerDirection (const juce::Image& strip, int frame)
{
    // Frames are square, so the strip's width is also the height of a frame. For the large knob,
    // frame 67 starts at row 67 x 115 = 7705.
    const int size = strip.getWidth();
    const float centre = (float) (size - 2) * 0.5f; // the editor's box is 2 px smaller than a frame
    // Limits the search to the face. With the large strip the centre is (115 - 2) / 2 = 56.5 and
    // the radius about 39.5 pixels.
    const float faceRadius = centre * 0.7f;
    juce::Point<float> sum;
    int count = 0;

    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            const auto p = strip.getPixelAt (x, frame * size + y);
            const juce::Point<float> offset ((float) x - centre, (float) y - centre);

            // Low blue rules out white and grey, and the distance between red and green rules out
            // yellow: 255, 140, 0 passes, while 255, 230, 0 fails because 255 is not above 270.
            if (offset.getDistanceFromOrigin() < faceRadius && p.getAlpha() > 200
                && p.getRed() > 200 && p.getBlue() < 90 && p.getRed() > p.getGreen() + 40)
            {
                sum += offset;
                ++count;
            }
        }
    }

    // With no matching pixel the result is the origin, which has no direction. Callers have to
    // check the length before they compute an angle.
    return count > 0 ? sum / (float) count : juce::Point<float>();
}

TEST_F (ResourceCacheTest, KnobStripsTurnClockwiseFromLowerLeftToLowerRight)
{
    for (auto* name : { "large_knob", "small_knob" })
    {
        SCOPED_TRACE (name);
        const auto& strip = cache->get (name)->normal;
        // The remainder is checked first, because the integer division below would hide an
        // incomplete last frame.
        ASSERT_EQ (strip.getHeight() % strip.getWidth(), 0);
        ASSERT_EQ (strip.getHeight() / strip.getWidth(), 135);

        struct
        {
            int frame;
            float degrees;
        } const cases[] = { { 0, -135.0f }, { 67, 0.0f }, { 134, 135.0f } };

        // The 134 steps between the first and the last frame cover 270 degrees, about 2 degrees
        // each, which puts frame 67 exactly halfway, at 0.
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.frame);
            const auto d = pointerDirection (strip, c.frame);
            // An angle taken from the origin would come out as 0 and pass for the middle frame, so
            // a strip without a pointer has to fail here.
            ASSERT_GT (d.getDistanceFromOrigin(), 3.0f);
            // Clockwise from straight up, in screen coordinates (y grows downwards).
            const float degrees = juce::radiansToDegrees (std::atan2 (d.x, -d.y));
            // An offset of -10, 10, to the lower left, gives atan2 (-10, -10), which is -135
            // degrees. The tolerance of 5 degrees amounts to about two and a half frames.
            EXPECT_NEAR (degrees, c.degrees, 5.0f);
        }
    }
}

TEST (ResourceCache, AddingANameTwiceKeepsTheSecondImages)
{
    ResourceCache cache;
    cache.add ("light", Resources::indicator_light_on_png, Resources::indicator_light_on_pngSize,
               nullptr, 0, nullptr, 0);
    // The underscore is dropped from the key, so this is the same entry as light. The width of 72
    // and the valid alternate image, which the first call did not supply, show that the second set
    // replaced the first.
    cache.add ("li_ght", Resources::push_button_grey_png, Resources::push_button_grey_pngSize,
               Resources::push_button_orange_png, Resources::push_button_orange_pngSize, nullptr, 0);

    EXPECT_EQ (cache.size(), 1);
    auto* states = cache.get ("light");
    ASSERT_NE (states, nullptr);
    EXPECT_EQ (states->normal.getWidth(), 72);
    EXPECT_TRUE (states->alternate.isValid());
}

TEST (ResourceCache, DataThatDoNotDecodeGiveNullImages)
{
    const char garbage[] = "not a PNG at all";
    ResourceCache cache;
    // One failure for each slot: bytes that are no image, a size of zero, and a negative size with
    // real PNG data. The entry itself must still be created.
    cache.add ("broken", garbage, (int) sizeof (garbage), garbage, 0, Resources::slider_track_png, -1);

    auto* states = cache.get ("broken");
    ASSERT_NE (states, nullptr);
    EXPECT_FALSE (states->normal.isValid());
    EXPECT_FALSE (states->alternate.isValid());
    EXPECT_FALSE (states->background.isValid());
}

TEST (ResourceCache, DestructionLetsTheImageCacheDropUnusedImages)
{
    const auto hash = (juce::int64) (juce::pointer_sized_int) Resources::indicator_light_on_png;
    // The returned image is discarded at once, which leaves JUCE's cache as its only holder.
    juce::ImageCache::getFromMemory (Resources::indicator_light_on_png, Resources::indicator_light_on_pngSize);
    ASSERT_TRUE (juce::ImageCache::getFromHashCode (hash).isValid());

    // This cache never held an image, so its destruction alone must make the image cache drop the
    // unused one.
    std::make_unique<ResourceCache>().reset();

    EXPECT_FALSE (juce::ImageCache::getFromHashCode (hash).isValid());
}

TEST (ResourceCache, DestructionReleasesTheImagesItHeld)
{
    const auto hash = (juce::int64) (juce::pointer_sized_int) Resources::small_knob_png;
    auto cache = std::make_unique<ResourceCache>();
    cache->add ("small_knob", Resources::small_knob_png, Resources::small_knob_pngSize, nullptr, 0, nullptr, 0);
    // Confirms that add() went through JUCE's image cache. Otherwise the final lookup would find
    // nothing whether or not the destructor released the image.
    ASSERT_TRUE (juce::ImageCache::getFromHashCode (hash).isValid());

    cache.reset();

    EXPECT_FALSE (juce::ImageCache::getFromHashCode (hash).isValid());
}

} // namespace
