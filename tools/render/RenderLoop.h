// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "AudioFileWriter.h"
#include "CommandLine.h"
#include "PendingFile.h"
#include "PluginSession.h"
#include "Ramp.h"
#include "Source.h"

#include <vector>

namespace render
{

/** An audio file the render writes, and how it stores its samples. */
struct AudioTarget
{
    PendingFile* file = nullptr;
    bool standardOutput = false;
    Container container = Container::wav;
    SampleFormat format;
    std::string shownName;

    bool given() const noexcept { return file != nullptr || standardOutput; }
};

/** What a render written to path ("-": standard output) stores: the --bits
    asked for, else the input's format, as far as the container holds it.
    Throws UsageError for a format the container cannot hold, or a render
    longer than it holds at this many channels. */
AudioTarget audioTarget (PendingFile* file, const std::string& path, const Options& options, const Source& source,
                         int channels);

/** Renders the source through the module block by block, as a host plays
    a file, into the outputs that are given. Samples that are no number or
    infinite, in the input or from the module, become zeros and are
    reported. Each file written is read back and checked. */
void renderAudio (PluginSession& session, Source& source, const Options& options, const std::vector<Ramp>& ramps,
                  const AudioTarget& output, const AudioTarget& inputCopy);

} // namespace render
