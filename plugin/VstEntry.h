// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The module's entry layer: a thin layer of our own in front of JUCE's VST2
// binding, which is compiled against fst-dev's VST2 definitions.
//
// How it is wired:
//  - JUCE's wrapper is compiled with `VSTPluginMain` renamed to
//    `juceVSTPluginMain` and its call of `createPluginFilter` renamed to
//    `brisvantolumenCreateForVst` (compile definitions on the VST target
//    only). So the module's one export is ours, and we see the processor that
//    JUCE wraps.
//  - Our `VSTPluginMain` calls JUCE's, sets the record's version and program
//    count from the processor's identity, and puts our dispatcher and
//    parameter callbacks in front of JUCE's.
//  - Our dispatcher answers the identity questions that JUCE answers
//    differently (vendor version, capabilities, pin properties), cuts every
//    text to the host's buffer, maps the real numbers of the opcodes that
//    fst-dev only knows by placeholder (bypass, tail size, keys required,
//    MIDI channel counts), keeps parameter indexes inside the count, and never
//    lets an exception reach the host. Everything else goes to JUCE unchanged.
//  - JUCE calls the host through our callback, which gives the host opcodes
//    that fst-dev only knows by placeholder (update display, I/O changed,
//    vendor specific) their real numbers.

#include "Vst2Abi.h"

#if defined(_WIN32)
 #define BRISVANTOLUMEN_VST_EXPORT
#else
 #define BRISVANTOLUMEN_VST_EXPORT __attribute__ ((visibility ("default")))
#endif

/** The module's only export: creates one effect for the host whose callback is given. */
extern "C" BRISVANTOLUMEN_VST_EXPORT vst2::AEffect* VSTPluginMain (vst2::HostCallback hostCallback);
