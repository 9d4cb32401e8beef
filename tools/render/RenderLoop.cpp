// SPDX-License-Identifier: GPL-3.0-or-later

#include "RenderLoop.h"

#include "Interrupt.h"
#include "Progress.h"
#include "ToolError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace render
{

namespace
{
    std::string decibels (float peak)
    {
        if (peak <= 0.0f)
            return "-inf dBFS";

        char text[32];
        std::snprintf (text, sizeof (text), "%+.1f dBFS", 20.0 * std::log10 ((double) peak));
        return text;
    }

    std::unique_ptr<AudioFileWriter> openWriter (const AudioTarget& target, const Source& source, int channels)
    {
        if (target.file == nullptr)
            return {};

        return std::make_unique<AudioFileWriter> (target.file->file().getFullPathName().toStdString(),
                                                  target.file->path(), target.container, source.sampleRate,
                                                  channels, target.format, source.frames);
    }

    float peakOf (const juce::AudioBuffer<float>& buffer, int channels, int count)
    {
        float peak = 0.0f;

        for (int c = 0; c < channels; ++c)
            peak = std::max (peak, buffer.getMagnitude (c, 0, count));

        return peak;
    }

    void report (const Source& source, std::int64_t frames, const AudioTarget& output, double seconds,
                 float peakIn, float peakOut)
    {
        const auto audioSeconds = (double) frames / source.sampleRate;
        char line[512];
        std::snprintf (line, sizeof (line),
                       "%s: %lld frames (%.2f s at %d Hz, %s) in %.3f s, real-time factor %.0fx; "
                       "peak in %s, out %s\n",
                       output.file->path().c_str(), (long long) frames, audioSeconds, (int) source.sampleRate,
                       source.channels == 1 ? "mono fed to both inputs" : "stereo",
                       seconds, seconds > 0.0 ? audioSeconds / seconds : 0.0,
                       decibels (peakIn).c_str(), decibels (peakOut).c_str());
        std::cout << line << std::flush;
    }
}

AudioTarget audioTarget (PendingFile* file, const Options& options, const Source& source)
{
    if (file == nullptr)
        return {};

    const auto explicitBits = options.bitDepth != 0;
    const auto wanted = explicitBits ? SampleFormat { options.bitDepth, options.bitDepth == 32 } : source.format;
    const auto container = containerFor (file->path());

    if (! container)
        throw UsageError (file->path() + ": audio files are written as " + writableExtensions());

    const auto stored = storedFormat (*container, wanted, explicitBits);

    if (! stored.refusal.empty())
        throw UsageError (file->path() + ": " + stored.refusal);

    return { file, *container, stored.format };
}

void renderAudio (PluginSession& session, Source& source, const Options& options, const std::vector<Ramp>& ramps,
                  const AudioTarget& output, const AudioTarget& inputCopy)
{
    auto& plugin = session.plugin();
    const auto settings = session.snapshot();
    const auto block = options.blockSize;
    const auto numInputs = plugin.numInputs(), numOutputs = plugin.numOutputs();

    auto writer = openWriter (output, source, numOutputs);
    auto inputWriter = openWriter (inputCopy, source, source.channels);

    juce::AudioBuffer<float> frames (source.channels, block);
    juce::AudioBuffer<float> inputs (std::max (1, numInputs), block);
    juce::AudioBuffer<float> outputs (numOutputs, block);
    const auto blocks = (source.frames + block - 1) / block;
    std::int64_t rendered = 0;
    float peakIn = 0.0f, peakOut = 0.0f;

    Progress progress (! options.quiet, source.frames);
    const auto started = Clock::now();
    plugin.resume();

    for (std::int64_t b = 0; b < blocks; ++b)
    {
        if (interrupted())
            throw ToolError ("interrupted; nothing written");

        const auto start = b * block;

        // Automation as a host sends it: one value per block, before it.
        for (const auto& ramp : ramps)
            plugin.setParameter (ramp.index, ramp.at (b, blocks));

        const auto count = source.read (frames, start, (int) std::min<std::int64_t> (block, source.frames - start));

        if (count == 0)
            break;

        rendered += count;
        peakIn = std::max (peakIn, peakOf (frames, source.channels, count));

        for (int c = 0; c < numInputs; ++c)
            inputs.copyFrom (c, 0, frames, std::min (c, source.channels - 1), 0, count);

        outputs.clear();
        session.process (inputs.getArrayOfWritePointers(), outputs.getArrayOfWritePointers(), count);
        peakOut = std::max (peakOut, peakOf (outputs, numOutputs, count));

        if (writer != nullptr)
            writer->write (outputs.getArrayOfReadPointers(), count);

        if (inputWriter != nullptr)
            inputWriter->write (frames.getArrayOfReadPointers(), count);

        progress.update (start + count);
    }

    progress.finish();
    plugin.suspend();

    for (auto* done : { writer.get(), inputWriter.get() })
        if (done != nullptr)
            done->close();

    const auto seconds = secondsSince (started);
    session.restore (settings);

    if (! options.quiet && output.file != nullptr)
        report (source, rendered, output, seconds, peakIn, peakOut);

    if (output.file != nullptr && peakOut > 1.0f && ! output.format.isFloat)
        std::cerr << "warning: the output peaks at " << decibels (peakOut) << " and clips in "
                  << output.format.bits << "-bit integer samples; --bits 32 in a .wav keeps it\n";
}

} // namespace render
