// SPDX-License-Identifier: GPL-3.0-or-later

#include "RenderLoop.h"

#include "Progress.h"
#include "ShownText.h"
#include "ToolError.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace render
{

namespace
{
    // Renders a source block by block into audio files. audioTarget() settles container and sample
    // format before audio is touched; renderAudio() takes such targets, opens their writers and
    // repeats read, clean, process, clean, write. The plugin is resumed before the first block and
    // suspended after the last, the writers are closed before checkWritten() reopens the files,
    // and the session's snapshot is restored after that. Peaks and non-finite counts gathered in
    // the loop feed the closing report and warnings; the report moves to standard error when the
    // rendered audio takes standard output.
    std::string decibels (float peak)
    {
        if (peak <= 0.0f)
            return "-inf dBFS";

        char text[32];
        std::snprintf (text, sizeof (text), "%+.1f dBFS", 20.0 * std::log10 ((double) peak));
        return text;
    }

    // Gives null for a target that is neither standard output nor a file; renderAudio() tests for
    // that before each write and before closing.
    std::unique_ptr<AudioFileWriter> openWriter (const AudioTarget& target, const Source& source, int channels)
    {
        // A header written first tells a length only where it is exact.
        if (target.standardOutput)
            return std::make_unique<AudioFileWriter> (STDOUT_FILENO, target.shownName, target.container,
                                                      source.sampleRate, channels, target.format,
                                                      source.reader != nullptr && ! source.reader->hasExactLength()
                                                          ? -1
                                                          : source.frames);

        if (target.file == nullptr)
            return {};

        return std::make_unique<AudioFileWriter> (target.file->file(), target.shownName, target.container,
                                                  source.sampleRate, channels, target.format, source.frames);
    }

    /** Samples that are no number or infinite, as they are met. */
    struct NonFinite
    {
        // firstFrame and firstChannel mean something only once count is above zero. The channel is
        // counted from 0 here and shown from 1.
        std::int64_t count = 0, firstFrame = -1;
        int firstChannel = 0;

        /** Zeros them in count frames starting at frame at. */
        void clean (juce::AudioBuffer<float>& buffer, int channels, int frames, std::int64_t at) noexcept
        {
            for (int c = 0; c < channels; ++c)
            {
                auto* samples = buffer.getWritePointer (c);

                for (int i = 0; i < frames; ++i)
                {
                    if (std::isfinite (samples[i]))
                        continue;

                    // Channels are scanned one after another, so a later channel can hold an
                    // earlier frame: with bad samples at channel 0 frame 9 and channel 1 frame 4,
                    // frame 9 is noted first and then replaced by 4. At equal frames the lower
                    // channel stays. A count of 0 takes the first find without comparing it with
                    // -1.
                    if (count++ == 0 || at + i < firstFrame || (at + i == firstFrame && c < firstChannel))
                    {
                        firstFrame = at + i;
                        firstChannel = c;
                    }

                    samples[i] = 0.0f;
                }
            }
        }

        std::string described() const
        {
            return std::to_string (count) + (count == 1 ? " sample" : " samples") + " that " + (count == 1 ? "is" : "are")
                   + " no number or infinite (the first at frame " + std::to_string (firstFrame) + ", channel "
                   + std::to_string (firstChannel + 1) + ")";
        }
    };

    // The magnitude is the largest absolute value, so negative swings count too. Just count frames
    // are looked at, because the rest of the buffer may hold an earlier block.
    float peakOf (const juce::AudioBuffer<float>& buffer, int channels, int count)
    {
        float peak = 0.0f;

        for (int c = 0; c < channels; ++c)
            peak = std::max (peak, buffer.getMagnitude (c, 0, count));

        return peak;
    }

    std::string peakText (float peak, const NonFinite& nonFinite)
    {
        return decibels (peak) + (nonFinite.count > 0 ? " and " + std::to_string (nonFinite.count) + " non-finite" : "");
    }

    void report (const Source& source, std::int64_t frames, const AudioTarget& output, double seconds,
                 const std::string& peakIn, const std::string& peakOut)
    {
        // 96000 frames at 48000 Hz are 2.00 s of audio; done in 0.5 s, that is a factor of 4x. An
        // elapsed time of zero prints 0x instead of dividing by it.
        const auto audioSeconds = (double) frames / source.sampleRate;
        char line[512];
        std::snprintf (line, sizeof (line),
                       ": %lld frames (%.2f s at %d Hz, %s) in %.3f s, real-time factor %.0fx; "
                       "peak in %s, out %s\n",
                       (long long) frames, audioSeconds, (int) source.sampleRate,
                       source.channels == 1 ? "mono fed to both inputs" : "stereo",
                       seconds, seconds > 0.0 ? audioSeconds / seconds : 0.0, peakIn.c_str(), peakOut.c_str());

        // The audio itself may be on standard output.
        (output.standardOutput ? std::cerr : std::cout) << output.shownName << line << std::flush;
    }

    /** Reads the header of a file written back: it must hold every frame. */
    void checkWritten (const AudioTarget& target, std::int64_t frames)
    {
        // A target without a file, be it standard output or one not given, has nothing to reopen.
        if (target.file == nullptr)
            return;

        // libsndfile expects a zeroed format field when it opens a file for reading, hence the
        // empty braces.
        SF_INFO info {};
        auto* file = sf_open (target.file->file().c_str(), SFM_READ, &info);

        if (file == nullptr)
            throw ToolError ("cannot write " + target.shownName + ": what was written does not read back ("
                             + reason (nullptr) + ")");

        // The open has already filled info, so the handle can go first and the throw below leaks
        // nothing.
        sf_close (file);

        if (info.frames != frames)
            throw ToolError ("cannot write " + target.shownName + ": its header reads back " + std::to_string (info.frames)
                             + " frames of the " + std::to_string (frames) + " written");
    }
}

AudioTarget audioTarget (PendingFile* file, const std::string& path, const Options& options, const Source& source,
                         int channels)
{
    if (file == nullptr && ! isStandardStream (path))
        return {};

    const auto standardOutput = isStandardStream (path);
    const auto shownName = standardOutput ? std::string ("standard output") : file->path();
    const auto explicitBits = options.bitDepth != 0;
    // A depth of 0 means none was asked for, and the source's format stands. 32 is the one depth
    // taken as float; 24, for one, means integer samples.
    const auto wanted = explicitBits ? SampleFormat { options.bitDepth, options.bitDepth == 32 } : source.format;
    // Standard output has no extension to go by, so the stream format is made into a file name,
    // "-." plus its text, for containerFor() to judge. Without one, a FLAC source stays FLAC and
    // anything else becomes WAV. The dereference relies on the option naming a format
    // containerFor() knows.
    const auto container = standardOutput ? (options.streamFormat.empty() ? (source.flac ? Container::flac : Container::wav)
                                                                          : *containerFor ("-." + options.streamFormat))
                                          : containerFor (path);

    if (! container)
        throw UsageError (shownName + ": audio files are written as " + writableExtensions());

    const auto stored = storedFormat (*container, wanted, explicitBits);

    if (! stored.refusal.empty())
        throw UsageError (shownName + ": " + stored.refusal);

    // A negative limit switches the check off. A streamed source has a negative frame count and
    // passes, its length being unknown at this point.
    if (const auto most = AudioFileWriter::mostFrames (*container, channels, stored.format); most >= 0 && source.frames > most)
        throw UsageError (shownName + ": this render is " + std::to_string (source.frames) + " frames, more than AIFF's 4 GB hold at "
                          + std::to_string (stored.format.bits) + " bits; write a .wav, which becomes RF64 past 4 GB");

    return { file, standardOutput, *container, stored.format, shownName };
}

void renderAudio (PluginSession& session, Source& source, const Options& options, const std::vector<Ramp>& ramps,
                  const AudioTarget& output, const AudioTarget& inputCopy)
{
    auto& plugin = session.plugin();
    // Taken before automation moves a parameter, so that session.restore() can bring the settings
    // back after the render.
    const auto settings = session.snapshot();
    const auto block = options.blockSize;
    const auto numInputs = plugin.numInputs(), numOutputs = plugin.numOutputs();

    auto writer = openWriter (output, source, numOutputs);
    auto inputWriter = openWriter (inputCopy, source, source.channels);

    juce::AudioBuffer<float> frames (source.channels, block);
    juce::AudioBuffer<float> inputs (std::max (1, numInputs), block);
    juce::AudioBuffer<float> outputs (numOutputs, block);
    const auto streamed = source.frames < 0;
    // Rounded up so that a short last block counts: 1000 frames in blocks of 256 give (1000 + 255)
    // / 256 = 4, the last one holding 232.
    const auto blocks = streamed ? -1 : (source.frames + block - 1) / block;
    std::int64_t rendered = 0;
    float peakIn = 0.0f, peakOut = 0.0f;
    NonFinite badIn, badOut;

    Progress progress (! options.quiet && ! streamed, source.frames);
    // The time runs until the files are closed and read back, so the reported factor includes that
    // work.
    const auto started = Clock::now();
    plugin.resume();

    for (std::int64_t b = 0; streamed || b < blocks; ++b)
    {
        const auto start = b * block;

        // Automation as a host sends it: one value per block, before it.
        for (const auto& ramp : ramps)
            plugin.setParameter (ramp.index, ramp.at (b, blocks));

        const auto wanted = streamed ? block : (int) std::min<std::int64_t> (block, source.frames - start);
        const auto count = source.read (frames, start, wanted);

        // Needed when a stream ends exactly on a block boundary: the block before was full, so an
        // empty read is the first sign of the end.
        if (count == 0)
            break;

        rendered += count;
        badIn.clean (frames, source.channels, count, start);
        peakIn = std::max (peakIn, peakOf (frames, source.channels, count));

        // Inputs beyond the source's channels repeat its last one: mono reaches both of two
        // inputs, while stereo into a single input passes on channel 0 alone.
        for (int c = 0; c < numInputs; ++c)
            inputs.copyFrom (c, 0, frames, std::min (c, source.channels - 1), 0, count);

        // Without this, an output channel the module leaves untouched would repeat the block
        // before.
        outputs.clear();
        session.process (inputs.getArrayOfWritePointers(), outputs.getArrayOfWritePointers(), count);
        badOut.clean (outputs, numOutputs, count, start);
        peakOut = std::max (peakOut, peakOf (outputs, numOutputs, count));

        if (writer != nullptr)
            writer->write (outputs.getArrayOfReadPointers(), count);

        // The copy gets the input after cleaning, in the source's own channels, not the spread
        // laid out for the plugin.
        if (inputWriter != nullptr)
            inputWriter->write (frames.getArrayOfReadPointers(), count);

        progress.update (start + count);

        // A short read ends the render even where the stated length promised more; rendered then
        // holds the true count that checkWritten() compares.
        if (count < wanted)
            break;
    }

    progress.finish();
    plugin.suspend();

    // Closing comes before the check, which opens the same files and trusts the frame count in
    // their headers.
    for (auto* done : { writer.get(), inputWriter.get() })
        if (done != nullptr)
            done->close();

    checkWritten (output, rendered);
    checkWritten (inputCopy, rendered);

    const auto seconds = secondsSince (started);
    session.restore (settings);
    const auto inputName = source.file.empty() ? std::string ("standard input") : shownText (source.file.native());

    if (badIn.count > 0)
        std::cerr << "warning: " << inputName << " has " << badIn.described() << "; they were rendered as zeros\n";

    if (badOut.count > 0)
        std::cerr << "warning: the module gave " << badOut.described() << "; they were written as zeros\n";

    if (! options.quiet && output.given())
        report (source, rendered, output, seconds, peakText (peakIn, badIn), peakText (peakOut, badOut));

    // A peak of exactly 1.0 gives no warning. Float formats are left out because they hold larger
    // values.
    if (output.given() && peakOut > 1.0f && ! output.format.isFloat)
        std::cerr << "warning: the output peaks at " << decibels (peakOut) << " and clips in "
                  << output.format.bits << "-bit integer samples; --bits 32 in a .wav keeps it\n";
}

} // namespace render
