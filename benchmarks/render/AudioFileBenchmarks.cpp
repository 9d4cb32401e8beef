// SPDX-License-Identifier: GPL-3.0-or-later

// Reading and writing a minute of stereo WAV in the render tool's blocks:
// libsndfile as the tool uses it, beside JUCE's WAV reader and writer doing
// the same job. Argument: bits per sample.

#include "AudioFileReader.h"
#include "AudioFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <map>
#include <random>

namespace
{
// Times four loops of one shape: the two readers stream a cached input file into a buffer, and the
// two writers stream one repeated noise block into an output file that is deleted before each
// pass. Opening and finishing the file happen inside the timed loop, so each pass pays for a whole
// file. The constants fix the same block size, rate and length for all four, which keeps their
// figures comparable.
constexpr int block = 512, channels = 2;
constexpr double rate = 48000.0;
// 2,880,000 frames are exactly 5625 blocks of 512, so the write loops can send full blocks without
// a short last one.
constexpr std::int64_t frames = 60 * 48000;

// The fixed seed fills the block with the same samples on every call, and the range of half of
// full scale keeps them clear of clipping.
juce::AudioBuffer<float> noiseBlock()
{
    juce::AudioBuffer<float> buffer (channels, block);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < block; ++i)
            buffer.setSample (c, i, uniform (random));

    return buffer;
}

juce::File scratch (const juce::String& name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("render-benchmark-" + name + ".wav");
}

/** The input files, made once and deleted at exit. */
struct Inputs
{
    std::map<int, juce::File> made;

    ~Inputs()
    {
        for (auto& [bits, file] : made)
            file.deleteFile();
    }
};

/** A minute of noise at a bit depth, written once by JUCE for both readers. */
juce::File inputFile (int bits)
{
    // A function-local static lives until the program exits, so a file made for one benchmark is
    // still there for the next.
    static Inputs inputs;
    auto& made = inputs.made;

    // The library may call a benchmark function several times while it settles the iteration
    // count, and both readers ask for the same depths; only the first request writes a file.
    if (auto found = made.find (bits); found != made.end())
        return found->second;

    auto file = scratch ("input-" + juce::String (bits));
    // JUCE's FileOutputStream continues at the end of an existing file, so a leftover from an
    // earlier run has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer owns the stream, and its destruction on return completes the file before the
    // caller opens it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, channels, bits, {}, 0));
    const auto noise = noiseBlock();

    for (std::int64_t done = 0; done < frames; done += block)
        writer->writeFromAudioSampleBuffer (noise, 0, block);

    made[bits] = file;
    return file;
}

void libsndfileRead (benchmark::State& state)
{
    // Fetched ahead of the loop, so making the file is not timed.
    const auto file = inputFile ((int) state.range (0));
    juce::AudioBuffer<float> buffer (channels, block);

    for (auto _ : state)
    {
        render::AudioFileReader reader (file.getFullPathName().toStdString(), "input");

        for (std::int64_t done = 0; done < reader.frames(); done += block)
            reader.read (buffer.getArrayOfWritePointers(), (int) std::min<std::int64_t> (block, reader.frames() - done));

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * frames);
}

void juceRead (benchmark::State& state)
{
    const auto file = inputFile ((int) state.range (0));
    juce::AudioBuffer<float> buffer (channels, block);
    juce::WavAudioFormat wav;

    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));

        // The position is passed on every call, because this reader is told where to start; the
        // last block is cut to what remains.
        for (std::int64_t done = 0; done < reader->lengthInSamples; done += block)
            reader->read (&buffer, 0, (int) std::min<std::int64_t> (block, reader->lengthInSamples - done), done, true, true);

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * frames);
}

void libsndfileWrite (benchmark::State& state)
{
    const auto bits = (int) state.range (0);
    const auto file = scratch ("output");
    const auto noise = noiseBlock();

    for (auto _ : state)
    {
        file.deleteFile();
        render::AudioFileWriter writer (file.getFullPathName().toStdString(), "output", render::Container::wav, rate,
                                        channels, { bits, bits == 32 }, frames);

        for (std::int64_t done = 0; done < frames; done += block)
            writer.write (noise.getArrayOfReadPointers(), block);

        // Closed inside the loop, so finishing the file counts towards the pass.
        writer.close();
    }

    // Runs after the last pass, outside the timing.
    file.deleteFile();
    state.SetItemsProcessed (state.iterations() * frames);
}

void juceWrite (benchmark::State& state)
{
    const auto bits = (int) state.range (0);
    const auto file = scratch ("output");
    const auto noise = noiseBlock();
    juce::WavAudioFormat wav;

    for (auto _ : state)
    {
        file.deleteFile();
        // Destroyed at the end of each pass, which flushes and completes the file within the
        // timing, as close() does in libsndfileWrite.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, channels, bits, {}, 0));

        for (std::int64_t done = 0; done < frames; done += block)
            writer->writeFromFloatArrays (noise.getArrayOfReadPointers(), channels, block);
    }

    file.deleteFile();
    state.SetItemsProcessed (state.iterations() * frames);
}

// Each Arg is a depth that the function reads back through state.range (0), so every function runs
// three times over.
BENCHMARK (libsndfileRead)->Arg (16)->Arg (24)->Arg (32)->Unit (benchmark::kMillisecond);
BENCHMARK (juceRead)->Arg (16)->Arg (24)->Arg (32)->Unit (benchmark::kMillisecond);
BENCHMARK (libsndfileWrite)->Arg (16)->Arg (24)->Arg (32)->Unit (benchmark::kMillisecond);
BENCHMARK (juceWrite)->Arg (16)->Arg (24)->Arg (32)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
