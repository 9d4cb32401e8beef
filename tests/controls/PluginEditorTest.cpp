// SPDX-License-Identifier: GPL-3.0-or-later

#include "plugin/BrisvantolumenAudioProcessor.h"
#include "plugin/PluginEditor.h"
#include "plugin/Resources.h"
#include "plugin/SegmentedPixelData.h"
#include "tests/support/EditorSize.h"
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

namespace
{

using namespace std::chrono_literals;

// Opens real editors on a processor and checks their layout, their painting, how they share
// decoded images, and that closing one takes its controls off the parameters. For that last check
// a test records the observers before an editor opens, notes the addresses of the editor's
// children while they live, and compares both with what is registered after the close. The
// threaded tests do the same while other threads change parameters. Processors are declared ahead
// of their editors, so that an editor is destroyed first.
std::unique_ptr<BrisvantolumenAudioProcessor> makeProcessor()
{
    return std::make_unique<BrisvantolumenAudioProcessor>();
}

// createEditor() returns a raw pointer that the caller owns, so it goes straight into a
// unique_ptr. The processor has to outlive the result.
std::unique_ptr<juce::AudioProcessorEditor> openEditor (BrisvantolumenAudioProcessor& processor)
{
    return std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditor());
}

/** Keeps the decoded images in JUCE's image cache, so that the editors of a
    loop do not decode the knob strips each time: the loops are about threads,
    and decoding would only slow them down (a lot, under a sanitizer).
*/
struct WarmImages
{
    // Tests declare this before the processor, so it is destroyed last and the images stay held
    // for all rounds.
    std::unique_ptr<marovel::ResourceCache> holder { createResourceCache() };
};

/** Every observer of every parameter of the set. */
std::multiset<const marovel::ParameterObserver*> allObservers (marovel::ConcurrentParameterSet& set)
{
    // A multiset, because one observer may be registered with several parameters: the status bar
    // appears four times. A plain set would not notice if one of those entries were left behind.
    std::multiset<const marovel::ParameterObserver*> observers;

    for (size_t i = 0; i < set.size(); ++i)
        for (size_t j = 0; j < set[(int) i]->observerCount(); ++j)
            observers.insert (set[(int) i]->observerAt (j));

    return observers;
}

/** The editor's children seen as observers; null for those that are not. */
std::vector<const marovel::ParameterObserver*> childObservers (juce::Component& editor)
{
    // The cast gives the address of the ParameterObserver base, which can differ from the
    // component's own, and that is the address the parameters store. It needs living objects, so
    // call this before the editor closes.
    std::vector<const marovel::ParameterObserver*> observers;

    for (auto* child : editor.getChildren())
        observers.push_back (dynamic_cast<const marovel::ParameterObserver*> (child));

    return observers;
}

// Comparing the whole multiset catches a missing registration as well as an extra one, so the
// check also fails if closing an editor removed somebody else's observer.
void expectNoneLeft (marovel::ConcurrentParameterSet& set,
                     const std::vector<const marovel::ParameterObserver*>& gone,
                     const std::multiset<const marovel::ParameterObserver*>& before)
{
    const auto after = allObservers (set);
    EXPECT_EQ (after, before);

    // These pointers dangle by now; only their values are compared, and nothing is read through
    // them.
    for (auto* o : gone)
        EXPECT_EQ (after.count (o), 0u);
}

//==============================================================================
TEST (PluginEditorTest, LayoutNamesAndChildOrder)
{
    auto processor = makeProcessor();
    auto editor = openEditor (*processor);
    ASSERT_NE (dynamic_cast<PluginEditor*> (editor.get()), nullptr);

    EXPECT_EQ (editor->getWidth(), testsupport::editorWidth);
    EXPECT_EQ (editor->getHeight(), testsupport::editorHeight);

    struct Child
    {
        const char* name;
        juce::Rectangle<int> bounds;
    };

    // The order matters as well as the bounds, since later children are drawn in front. The status
    // bar spans x 24 to 174 and y 155 to 185, the label x 136 to 324 and y 169 to 185, so the two
    // overlap and the label lies on top.
    const Child expected[] = {
        { "frequency knob", { 119, 11, 113, 113 } },
        { "resonance knob", { 17, 33, 66, 66 } },
        { "valley size knob", { 269, 33, 66, 66 } },
        { "status bar", { 24, 155, 150, 30 } },
        { "version label", { 136, 169, 188, 16 } },
    };

    // Fatal, because the loop dereferences five children and getChildComponent() returns null for
    // an index out of range.
    ASSERT_EQ (editor->getNumChildComponents(), 5);

    for (int i = 0; i < 5; ++i)
    {
        auto* child = editor->getChildComponent (i);
        EXPECT_EQ (child->getName(), expected[i].name) << i;
        EXPECT_EQ (child->getBounds(), expected[i].bounds) << expected[i].name;
        EXPECT_TRUE (child->isVisible()) << expected[i].name;
    }

    EXPECT_NE (dynamic_cast<marovel::ImageKnobLarge*> (editor->getChildComponent (0)), nullptr);
    EXPECT_NE (dynamic_cast<marovel::ImageKnobSmall*> (editor->getChildComponent (1)), nullptr);
    EXPECT_NE (dynamic_cast<marovel::ImageKnobSmall*> (editor->getChildComponent (2)), nullptr);
    EXPECT_NE (dynamic_cast<marovel::StatusBar*> (editor->getChildComponent (3)), nullptr);
    EXPECT_NE (dynamic_cast<marovel::ParameterLabel*> (editor->getChildComponent (4)), nullptr);

    // Each knob is bound to its parameter, and every control reports to the status bar.
    const char* parameterNames[] = { "Frequency", "Resonance", "Valley Size", nullptr, "Version" };

    // Index 3 is the status bar itself. It has no parameter of its own, and its null name must not
    // reach std::string.
    for (int i : { 0, 1, 2, 4 })
    {
        auto* control = dynamic_cast<marovel::PluginParameterComponent*> (editor->getChildComponent (i));
        ASSERT_NE (control, nullptr);
        EXPECT_EQ (control->getParameter(), processor->parameters[std::string (parameterNames[i])]);
        // Both sides are ParameterObserver pointers, so the same base address is compared.
        EXPECT_EQ (control->getStatusObserver(), dynamic_cast<marovel::ParameterObserver*> (editor->getChildComponent (3)));
    }
}

TEST (PluginEditorTest, VersionLabelShowsTheVersionRightAlignedInTheMonospacedFont)
{
    auto processor = makeProcessor();
    auto editor = openEditor (*processor);
    auto* label = dynamic_cast<juce::Label*> (editor->getChildComponent (4));
    ASSERT_NE (label, nullptr);

    EXPECT_EQ (label->getText(), "Brisvantolumen version 2.0.0");
    EXPECT_EQ (label->getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 13.0f);
    // The name and height are properties of the font object and can match with no font installed;
    // only a measured width shows that there are glyphs.
    EXPECT_GT (label->getFont().getStringWidthFloat (label->getText()), 0.0f) << "no fonts: install fonts-dejavu-core";
    EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centredRight));
    EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0xff000000));
}

TEST (PluginEditorTest, PaintsTheBackgroundAtFullOpacity)
{
    auto processor = makeProcessor();
    auto editor = openEditor (*processor);

    // Starts out black, so a background drawn at less than full opacity would come out darker than
    // its source.
    juce::Image painted (juce::Image::RGB, testsupport::editorWidth, testsupport::editorHeight, true);
    {
        juce::Graphics g (painted);
        // paint() draws the editor without its children. That matters for the sample at (200,
        // 100), which lies within the frequency knob's bounds, x 119 to 232 and y 11 to 124.
        editor->paint (g);
    }

    // Sampled from the embedded PNG through the cache, as the reference for the painted pixels.
    const auto background = juce::ImageCache::getFromMemory (Resources::background_png, Resources::background_pngSize);
    ASSERT_TRUE (background.isValid());

    for (const auto& [x, y] : { std::make_pair (0, 0), std::make_pair (5, 150), std::make_pair (200, 100), std::make_pair (350, 202) })
        EXPECT_EQ (painted.getPixelAt (x, y), background.getPixelAt (x, y)) << x << ", " << y;
}

// An editor's paint decodes the frames of the knob strips that it shows
// and no others, and draws what it draws once the strips are decoded whole.
TEST (PluginEditorTest, PaintingDecodesTheFramesShownAndNoOthers)
{
    // The editor closes when this returns, and only the picture remains. paintEntireComponent()
    // includes the children, so the knobs ask for their frames.
    const auto paintNewEditor = [] (BrisvantolumenAudioProcessor& processor) {
        auto editor = openEditor (processor);
        juce::Image painted (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (painted);
        editor->paintEntireComponent (g, false);
        return painted;
    };
    const auto strip = [] (const char* data, int size) { return juce::ImageCache::getFromMemory (data, size); };

    // A strip that an earlier test left decoded would spoil the counts, so the cache is emptied
    // before the processor exists.
    juce::ImageCache::releaseUnusedImages();
    auto processor = makeProcessor();
    const auto first = paintNewEditor (*processor);
    // Looked up by the same data address as the editor's images, so the counts are those of the
    // strip that was just painted from.
    const auto large = strip (Resources::large_knob_png, Resources::large_knob_pngSize);
    const auto small = strip (Resources::small_knob_png, Resources::small_knob_pngSize);

    EXPECT_EQ (SegmentedPixelData::countDecodedPieces (large), 1);
    // Two small knobs share this strip: one piece if both show frames from the same piece, two if
    // not.
    EXPECT_GE (SegmentedPixelData::countDecodedPieces (small), 1);
    EXPECT_LE (SegmentedPixelData::countDecodedPieces (small), 2);

    // Copies of a juce::Image share their pixel data, so a full read through these also decodes
    // the strips that the next editor draws from.
    for (const auto& image : { large, small })
        image.createCopy(); // every piece

    const auto later = paintNewEditor (*processor);
    const juce::Image::BitmapData a (first, juce::Image::BitmapData::readOnly), b (later, juce::Image::BitmapData::readOnly);
    int differing = 0;

    for (int y = 0; y < first.getHeight(); ++y)
        differing += std::memcmp (a.getLinePointer (y), b.getLinePointer (y), (size_t) (first.getWidth() * a.pixelStride)) != 0 ? 1 : 0;

    EXPECT_EQ (differing, 0) << "rows";
    // The middle of the knob: 119 + 113 / 2 = 175 and 11 + 113 / 2 = 67. Without this, two empty
    // pictures would pass the comparison above.
    EXPECT_NE (first.getPixelAt (175, 67), juce::Colour()) << "the frequency knob is drawn";
}

// While a processor lives, its images are decoded once: an editor opened
// after others have closed gets the very pixel data the first one drew,
// whatever JUCE's image cache released in between, and so does a second
// instance. With the last processor gone they are released.
TEST (PluginEditorTest, EditorsOpenWithImagesDecodedOncePerProcess)
{
    struct Image
    {
        const char* name;
        const char* data;
        int size;
    };
    const Image images[] = {
        { "large knob strip", Resources::large_knob_png, Resources::large_knob_pngSize },
        { "small knob strip", Resources::small_knob_png, Resources::small_knob_pngSize },
        { "background", Resources::background_png, Resources::background_pngSize },
    };

    // On a miss getFromMemory() decodes afresh into a new object, so an unchanged pointer means
    // the image was still in the cache.
    const auto pixelsOf = [] (const Image& image) {
        return juce::ImageCache::getFromMemory (image.data, image.size).getPixelData();
    };

    juce::ImageCache::releaseUnusedImages();
    auto processor = makeProcessor();
    // Bare addresses, which hold no reference and so cannot keep the images alive themselves.
    std::vector<const juce::ImagePixelData*> first;

    // Opening is enough to get the images loaded, and the editor is gone again before the pointers
    // are taken.
    openEditor (*processor).reset();

    for (const auto& image : images)
        first.push_back (pixelsOf (image));

    // No editor is open here, so the images survive this only if something that lives with the
    // processor holds them.
    juce::ImageCache::releaseUnusedImages();
    auto second = makeProcessor();

    for (auto* owner : { processor.get(), second.get() })
    {
        openEditor (*owner).reset();

        for (size_t i = 0; i < std::size (images); ++i)
        {
            // Without this, two null pointers would compare equal and pass.
            ASSERT_NE (first[i], nullptr) << images[i].name;
            EXPECT_EQ (pixelsOf (images[i]), first[i]) << images[i].name;
        }
    }

    processor = nullptr;
    second = nullptr;
    juce::ImageCache::releaseUnusedImages();

    // Looks up by key without decoding; getFromMemory() would load the image again and never show
    // that it had gone.
    for (const auto& image : images)
        EXPECT_EQ (juce::ImageCache::getFromHashCode ((juce::int64) (juce::pointer_sized_int) image.data).getPixelData(), nullptr)
            << image.name << " outlived the processors";
}

TEST (PluginEditorTest, ClosingLeavesNoControlAmongTheObservers)
{
    auto processor = makeProcessor();
    const auto before = allObservers (processor->parameters);

    for (int round = 0; round < 5; ++round)
    {
        auto editor = openEditor (*processor);
        const auto children = childObservers (*editor);
        // The three knobs and the version label each add one entry, and the status bar adds one on
        // each of the four parameters: 4 + 4 = 8.
        EXPECT_EQ (allObservers (processor->parameters).size(), before.size() + 8) << "four controls, four status-bar entries";

        // Closed explicitly, so that the check runs after the destructors within the same round.
        editor.reset();
        expectNoneLeft (processor->parameters, children, before);
    }
}

// The dispatcher waits for the message-manager lock inside one of the
// editor's controls while the message thread closes the editor.
TEST (PluginEditorTest, ClosingWhileTheDispatcherWaitsInsideAControl)
{
    testsupport::Watchdog watchdog ("closing the editor under a pending notification", 600s);

    WarmImages warm;
    auto processor = makeProcessor();
    auto* frequency = processor->parameters[std::string ("Frequency")];

    // Ahead of the editor's controls in the walk.
    controls_test::CountingObserver herald (false);
    // Added before any editor opens, so it is called ahead of the controls. Once its count moves,
    // the dispatcher is about to enter them.
    frequency->addObserver (&herald);
    // Taken after the herald is added, since the herald stays registered through all rounds and
    // belongs in the expected set.
    const auto before = allObservers (processor->parameters);

    for (int round = 0; round < 30; ++round)
    {
        auto editor = openEditor (*processor);
        const auto children = childObservers (*editor);
        // Read before the host thread starts; read later, it might already include the change, and
        // the wait below could spin for ever.
        const auto heard = herald.calls.load();

        // Parameter 0 gets a different value from one round to the next: 0.9 in round 9, 0.0 in
        // round 10. Setting parameters by index is deprecated in JUCE, hence the silenced warning.
        std::thread host ([&processor, round] {
            JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
            processor->setParameter (0, (float) (round % 10) / 10.0f);
            processor->setParameter (1, (float) (round % 7) / 7.0f);
            JUCE_END_IGNORE_WARNINGS_GCC_LIKE
        });

        // Yields without running the message loop, which would serve the dispatcher's lock request
        // and remove the situation under test.
        while (herald.calls.load() == heard)
            std::this_thread::yield();

        // From 0 to 1500 microseconds in steps of 300, so that the close meets the dispatcher at
        // different points.
        std::this_thread::sleep_for (std::chrono::microseconds ((round % 6) * 300));
        // Before the join, so the host may still be setting parameters while the controls are
        // destroyed.
        editor.reset();
        host.join();
        expectNoneLeft (processor->parameters, children, before);
        controls_test::pumpMessages (2ms);
    }

    // The herald is destroyed before the processor, so the parameter must not keep its address.
    frequency->removeObserver (&herald);
}

// Open and close the editor 100 times while one thread automates every
// parameter as fast as it can and another saves and restores the state.
TEST (PluginEditorTest, OpenAndCloseUnderAutomationAndStateRestores)
{
    testsupport::Watchdog watchdog ("editor stress", 600s);

    WarmImages warm;
    auto processor = makeProcessor();
    const auto before = allObservers (processor->parameters);
    std::atomic<bool> running { true };

    std::thread automation ([&] {
        // Steps through the four parameters and through values from 0.0 to 1.0. As 4 and 101 have
        // no common factor, each parameter receives every value within 404 steps.
        for (int i = 0; running.load(); ++i)
        {
            JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
            processor->setParameter (i % 4, (float) (i % 101) / 100.0f);
            JUCE_END_IGNORE_WARNINGS_GCC_LIKE
        }
    });

    std::thread state ([&] {
        while (running.load())
        {
            // Restores what it has just saved, so the values may jump back while the automation
            // thread moves them on.
            juce::MemoryBlock chunk;
            processor->getStateInformation (chunk);
            processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
        }
    });

    for (int round = 0; round < 100; ++round)
    {
        auto editor = openEditor (*processor);
        const auto children = childObservers (*editor);
        // 0, 1 or 2 milliseconds: some editors close practically without the message loop having
        // run, others with notifications being served.
        controls_test::pumpMessages (std::chrono::milliseconds (round % 3));
        editor.reset();

        for (auto* o : children)
            ASSERT_EQ (allObservers (processor->parameters).count (o), 0u) << "round " << round;
    }

    // The flag has to be cleared before the joins, as both loops run until they see it.
    running = false;
    automation.join();
    state.join();
    // Lets messages that are still queued run out before the final comparison.
    controls_test::pumpMessages (10ms);

    EXPECT_EQ (allObservers (processor->parameters), before);
}

} // namespace
