// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// How blocks reach JUCE's VST2 wrapper: never while the host has it
// suspended, and never longer than the block size it was prepared for.
//
// Why: JUCE's wrapper frees its channel table on suspend and sizes its
// scratch buffers by the declared block size, so a block while suspended
// would reach freed memory, and a longer one would overrun. A suspended
// effect passes the audio through; a longer block reaches JUCE in pieces.
//
// Pinned by: ModuleHostMisuse.ProcessingWhileSuspendedPassesAudioThrough,
// BlocksLongerThanDeclaredAreProcessedInPieces and BlockSizeRaisedWhileRunning
// (tests/plugin/module).
//
// Threads: the running state and the sizes are written by the dispatcher
// (effMainsChanged, effSetBlockSize on the host's control thread) and read
// by processing. The running state is published after JUCE has resumed and
// withdrawn before JUCE suspends.

#include "Vst2Abi.h"

namespace vst_entry
{
/** effSetBlockSize: tells JUCE a size it can allocate for, and remembers it. */
intptr_t setBlockSize (vst2::AEffect* effect, intptr_t value);

/** effMainsChanged: suspends or resumes JUCE, keeping blocks away while it is suspended. */
intptr_t mainsChanged (vst2::AEffect* effect, int32_t index, intptr_t value, void* ptr, float opt);

void processCallback (vst2::AEffect* effect, float** inputs, float** outputs, int32_t numSamples);
void processDoubleCallback (vst2::AEffect* effect, double** inputs, double** outputs, int32_t numSamples);
}
