// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The opcodes between hosts and JUCE's VST2 wrapper, both ways.
//
// Why: JUCE's wrapper is compiled against fst-dev's definitions, which know
// some opcodes only by placeholder numbers (bypass, tail size, keys
// required, MIDI channel counts; the host's update display, I/O changed and
// vendor specific), and it writes texts longer than the buffers hosts give,
// answers the identity questions differently (vendor version, capabilities,
// pin properties) and throws where a host can do nothing with an exception.
// The dispatcher maps the real numbers to the placeholders, cuts every text
// to the host's buffer (never inside a UTF-8 sequence; a display text that
// is too long keeps its last words, where a version's number is), keeps parameter
// indexes inside the count and catches everything; the host callback JUCE
// is given maps the placeholders back. Everything else goes to JUCE
// unchanged.
//
// Pinned by: ModuleDispatcher.Answer, ModuleLongText.DisplayIsCutBetweenCharacters,
// LoadedModule.IndexesOutsideTheCountAreHarmless and NullPointersAreHarmless
// (tests/plugin/module), and the editor test's check that the host hears no
// opcode it has no number for (tests/editor).

#include "Vst2Abi.h"

namespace vst_entry
{
/** The module's version as VST2 hosts read it (2.0.0 is 200). */
int32_t vendorVersion() noexcept;

/** The host callback JUCE's wrapper is given. */
intptr_t hostCallbackForJuce (vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

// What the host calls, in front of JUCE's own.
intptr_t dispatcherCallback (vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
float getParameterCallback (vst2::AEffect* effect, int32_t index);
void setParameterCallback (vst2::AEffect* effect, int32_t index, float value);
}
