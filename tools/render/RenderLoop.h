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
    Container container = Container::wav;
    SampleFormat format;
};

/** What a render written to path stores: the --bits asked for, else the
    input's format, as far as the container holds it. Throws UsageError
    for a format the container cannot hold. */
AudioTarget audioTarget (PendingFile* file, const Options& options, const Source& source);

/** Renders the source through the module block by block, as a host plays
    a file, into the outputs that are given (file not null). */
void renderAudio (PluginSession& session, Source& source, const Options& options, const std::vector<Ramp>& ramps,
                  const AudioTarget& output, const AudioTarget& inputCopy);

} // namespace render
