// SPDX-License-Identifier: GPL-3.0-or-later

// Time to open the editor: construct it and paint it once, as a host does
// when it shows the window.
//
// first open at once:     a processor is created and its editor opened and
//                         painted straight away: the knob strips decode the
//                         frames the knobs show.
// first open after load:  the same 100 ms after the processor was made, as
//                         when a host opens the editor some time after
//                         loading the plug-in (nothing is decoded at load).
// repeated open:          the next open after a close.
// decoding on the message thread (baseline): what every open cost while the
//                         editor's cache decoded the images itself: building
//                         a resource cache and the background with nothing
//                         decoded.
// decode knob strips:     JUCE's reader on the two strips, one after the other
//                         (baseline for the next).
// decode in pieces:       every piece of the two strips decoded, as once
//                         every frame has been drawn.
// first scale to 200 %:   an open editor asked for 200 % the first time in
//                         the process, painted once: decodes the images at
//                         twice the pixels; its counter is what that adds to
//                         the process's resident memory.
// rescale:                later changes between 150 % and 200 %, painted.
// repeated open at 200 %: open, scale and paint once the images are decoded.
// paint at 200 %:         against paint at 100 % (BM_EditorPaint).

#include "plugin/BrisvantolumenAudioProcessor.h"
#include "plugin/DecodedImages.h"
#include "plugin/Resources.h"
#include "controls/ResourceCache.h"
#include "benchmarks/support/ResidentMemory.h"
#include "benchmarks/support/RunBenchmarks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace
{
using benchsupport::residentMegabytes;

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

void BM_DecodeInPieces (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::ImageCache::releaseUnusedImages();
        state.ResumeTiming();

        DecodedImages images;
        images.publish();

        for (const auto& [data, size] : { std::pair (Resources::large_knob_png, Resources::large_knob_pngSize),
                                          std::pair (Resources::small_knob_png, Resources::small_knob_pngSize) })
        {
            const juce::Image::BitmapData pixels (juce::ImageCache::getFromMemory (data, size), juce::Image::BitmapData::readOnly);
            benchmark::DoNotOptimize (pixels.data);
        }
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

void paintAt (juce::AudioProcessorEditor& editor, float scale)
{
    juce::Image image (juce::Image::RGB, juce::roundToInt ((float) editor.getWidth() * scale),
                       juce::roundToInt ((float) editor.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    editor.paintEntireComponent (g, false);
    benchmark::DoNotOptimize (image.getPixelData());
}

void BM_EditorFirstScaleTo200 (benchmark::State& state)
{
    double added = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = std::make_unique<BrisvantolumenAudioProcessor>();
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        paintAt (*editor, 1.0f);
        const auto before = residentMegabytes();
        state.ResumeTiming();

        editor->setScaleFactor (2.0f);
        paintAt (*editor, 2.0f);

        state.PauseTiming();
        added += residentMegabytes() - before;
        editor = nullptr;
        processor = nullptr;
        juce::ImageCache::releaseUnusedImages();
        state.ResumeTiming();
    }

    state.counters["resident_MB_added"] = added / (double) state.iterations();
}

void BM_EditorRescale (benchmark::State& state)
{
    BrisvantolumenAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setScaleFactor (2.0f);
    int i = 0;

    for (auto _ : state)
    {
        const auto scale = ++i % 2 == 0 ? 2.0f : 1.5f;
        editor->setScaleFactor (scale);
        paintAt (*editor, scale);
    }
}

// A host at 200 % opens each editor and sets its scale at once.
void BM_EditorRepeatedOpenAt200 (benchmark::State& state)
{
    BrisvantolumenAudioProcessor processor;

    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->setScaleFactor (2.0f);
        paintAt (*editor, 2.0f);
    }
}

void BM_EditorPaintAt200 (benchmark::State& state)
{
    BrisvantolumenAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setScaleFactor (2.0f);

    for (auto _ : state)
        paintAt (*editor, 2.0f);
}

BENCHMARK (BM_EditorFirstOpenAtOnce)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (BM_EditorFirstOpenAfterLoad)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (BM_EditorRepeatedOpen)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_DecodingOnTheMessageThread)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_DecodeKnobStrips)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_DecodeInPieces)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_EditorPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EditorFirstScaleTo200)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_EditorRescale)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorRepeatedOpenAt200)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_EditorPaintAt200)->Unit (benchmark::kMicrosecond);

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;

    return benchsupport::runBenchmarks (argc, argv);
}
