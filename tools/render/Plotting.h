// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "CommandLine.h"
#include "PendingFile.h"
#include "PluginSession.h"

namespace render
{

/** Measures the response at the settings and at each comparison, then
    draws and writes them to the outputs that are given (not null). */
void plotResponses (PluginSession& session, double sampleRate, const Options& options,
                    PendingFile* plot, PendingFile* plotData);

} // namespace render
