// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "AudioFileReader.h"
#include "CommandLine.h"
#include "SampleFormat.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace render
{

/** Where the frames come from: a file, or the generated signal. */
struct Source
{
    std::unique_ptr<AudioFileReader> reader;
    juce::AudioBuffer<float> generated;
    std::filesystem::path file; // empty: none, or standard input
    double sampleRate = 0.0;
    int channels = 0;
    std::int64_t frames = 0; // -1: a stream, read to its end
    SampleFormat format;
    bool flac = false;

    /** Frames start .. start + count into destination, and how many there
        were (fewer only at the end of an estimated length or a stream); a
        file is read in order. Throws AudioFileError. */
    int read (juce::AudioBuffer<float>& destination, std::int64_t start, int count);
};

/** The input file, checked for what the tool renders, or the generated
    signal without one. Throws ToolError or AudioFileError. */
Source openSource (const Options& options);

} // namespace render
