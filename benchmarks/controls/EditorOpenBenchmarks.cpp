// Time to open the editor: construct it and paint it once, as a host does
// when it shows the window.
//
// first open at once:     a processor is created and its editor opened
//                         straight away; the open waits for the decoding that
//                         the processor started in the background.
// first open after load:  the same once that decoding is done, as when a host
//                         opens the editor some time after loading the plug-in.
// repeated open:          the next open after a close.
// decoding on the message thread (baseline): what every open cost while the
//                         editor's cache decoded the images itself: building
//                         a resource cache and the background with nothing
//                         decoded.

#include "plugin/BrisvantolumenAudioProcessor.h"
#include "plugin/Resources.h"
#include "controls/ResourceCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{

void openAndPaint (BrisvantolumenAudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    juce::Image image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
    juce::Graphics g (image);
    editor->paintEntireComponent (g, false);
    benchmark::DoNotOptimize (image.getPixelData());
    editor = nullptr;
}

void firstOpen (benchmark::State& state, std::chrono::milliseconds pause)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = std::make_unique<BrisvantolumenAudioProcessor>();
        std::this_thread::sleep_for (pause);
        state.ResumeTiming();

        openAndPaint (*processor);

        state.PauseTiming();
        processor = nullptr;
        juce::ImageCache::releaseUnusedImages();
        state.ResumeTiming();
    }
}

void BM_EditorFirstOpenAtOnce (benchmark::State& state)
{
    firstOpen (state, std::chrono::milliseconds (0));
}

void BM_EditorFirstOpenAfterLoad (benchmark::State& state)
{
    firstOpen (state, std::chrono::milliseconds (100));
}

void BM_EditorRepeatedOpen (benchmark::State& state)
{
    BrisvantolumenAudioProcessor processor;
    openAndPaint (processor);

    for (auto _ : state)
        openAndPaint (processor);
}

void BM_DecodingOnTheMessageThread (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::ImageCache::releaseUnusedImages();
        state.ResumeTiming();

        std::unique_ptr<marovel::ResourceCache> cache (createResourceCache());
        auto background = juce::ImageCache::getFromMemory (Resources::background_png, Resources::background_pngSize);
        benchmark::DoNotOptimize (background.getWidth());
    }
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
    BrisvantolumenAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    juce::Image image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

BENCHMARK (BM_EditorFirstOpenAtOnce)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (BM_EditorFirstOpenAfterLoad)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (BM_EditorRepeatedOpen)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_DecodingOnTheMessageThread)->Unit (benchmark::kMillisecond)->MinTime (1.0);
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
