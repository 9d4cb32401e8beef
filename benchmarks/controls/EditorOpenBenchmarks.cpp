// Time to open the editor: construct it and paint it once, as a host does
// when it shows the window.
//
// first open:        JUCE's image cache holds nothing, so every image is decoded.
// repeated open:     what the host sees on the next open after a close (the
//                    editor's cache released the strips when it closed).
// images still held: another holder keeps the decoded images, so the cache
//                    finds them by the address of their data.

#include "plugin/BrisvantolumenAudioProcessor.h"
#include "plugin/Resources.h"
#include "controls/ResourceCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

BrisvantolumenAudioProcessor& processor()
{
    static BrisvantolumenAudioProcessor instance;
    return instance;
}

void openAndPaint()
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor().createEditor());
    juce::Image image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
    juce::Graphics g (image);
    editor->paintEntireComponent (g, false);
    benchmark::DoNotOptimize (image.getPixelData());
    editor = nullptr;
}

void BM_EditorFirstOpen (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::ImageCache::releaseUnusedImages();
        state.ResumeTiming();

        openAndPaint();
    }
}

void BM_EditorRepeatedOpen (benchmark::State& state)
{
    openAndPaint();

    for (auto _ : state)
        openAndPaint();
}

void BM_EditorOpenWithImagesStillHeld (benchmark::State& state)
{
    std::unique_ptr<marovel::ResourceCache> holder (createResourceCache());

    for (auto _ : state)
        openAndPaint();
}

// Where a repeated open goes: decoding the film strips.
void BM_DecodeKnobStrips (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto large = juce::ImageFileFormat::loadFrom (Resources::large_knob_png, (size_t) Resources::large_knob_pngSize);
        auto small = juce::ImageFileFormat::loadFrom (Resources::small_knob_png, (size_t) Resources::small_knob_pngSize);
        benchmark::DoNotOptimize (large.getWidth() + small.getWidth());
    }
}

void BM_EditorPaint (benchmark::State& state)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor().createEditor());
    juce::Image image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

BENCHMARK (BM_EditorFirstOpen)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_EditorRepeatedOpen)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_EditorOpenWithImagesStillHeld)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_DecodeKnobStrips)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_EditorPaint)->Unit (benchmark::kMicrosecond);

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
