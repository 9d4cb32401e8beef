// SPDX-License-Identifier: GPL-3.0-or-later

#include "Source.h"

#include "PendingFile.h"
#include "ShownText.h"
#include "TestSignal.h"
#include "ToolError.h"

#include <unistd.h>

namespace render
{

int Source::read (juce::AudioBuffer<float>& destination, std::int64_t start, int count)
{
    // start has no effect when there is a reader, so callers must ask for a file's blocks in order
    // and without gaps.
    if (reader != nullptr)
        return reader->read (destination.getArrayOfWritePointers(), count);

    // The generated signal can be read from anywhere, but nothing is clipped here: start + count
    // must stay within frames, and count is returned as given.
    for (int c = 0; c < channels; ++c)
        destination.copyFrom (c, 0, generated, c, (int) start, count);

    return count;
}

Source openSource (const Options& options)
{
    Source source;

    // Without an input path, file stays empty, flac stays false and format keeps its default of
    // 32-bit float. The null reader is what makes read() copy from the generated buffer.
    if (options.inputPath.empty())
    {
        source.generated = makeTestSignal (options.sampleRate);
        source.sampleRate = options.sampleRate;
        source.channels = source.generated.getNumChannels();
        source.frames = source.generated.getNumSamples();
        return source;
    }

    const auto& path = options.inputPath;
    // This name goes into messages only; the path itself is what gets opened, because escaping may
    // have changed the shown form.
    const auto shown = isStandardStream (path) ? std::string ("standard input") : shownText (path);

    if (isStandardStream (path))
    {
        source.reader = std::make_unique<AudioFileReader> (STDIN_FILENO, "standard input");
    }
    else
    {
        source.file = path;

        // Existence is tested before readability, since the second test also fails for a missing
        // file and would then blame permissions.
        if (access (path.c_str(), F_OK) != 0)
            throw ToolError ("cannot read " + shown + ": no such file");

        if (access (path.c_str(), R_OK) != 0)
            throw ToolError ("cannot read " + shown + ": permission denied");

        source.reader = std::make_unique<AudioFileReader> (path, shown);
    }

    source.sampleRate = source.reader->sampleRate();
    source.channels = source.reader->channels();
    source.frames = source.reader->frames();
    source.format = source.reader->sampleFormat();
    source.flac = source.reader->isFlac();

    // The limits can be checked only once the reader has given the file's properties. A throw from
    // here on destroys source, and the reader it owns with it.
    if (source.channels > 2)
        throw ToolError (shown + " has " + std::to_string (source.channels)
                         + " channels; the tool renders mono or stereo files");

    // VST2 gives a module no way to refuse a rate, so the host keeps to
    // the rates that audio modules are built for.
    if (! (source.sampleRate >= 8000.0 && source.sampleRate <= 384000.0))
        throw ToolError (shown + " has a sample rate of " + std::to_string ((int) source.sampleRate)
                         + " Hz; the module is hosted at 8000 to 384000 Hz only");

    return source;
}

} // namespace render
