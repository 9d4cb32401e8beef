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
//  - VstBindings: the processor and host behind each live record.
//  - VstOpcodes: our dispatcher and parameter callbacks, and the host
//    callback JUCE is given; they map the opcodes fst-dev only knows by
//    placeholder and answer what JUCE answers differently.
//  - VstBlockSlicing: blocks reach JUCE only while it is resumed, and never
//    longer than it was prepared for.

#include "Vst2Abi.h"

#if defined(_WIN32)
 #define BRISVANTOLUMEN_VST_EXPORT
#else
 #define BRISVANTOLUMEN_VST_EXPORT __attribute__ ((visibility ("default")))
#endif

/** The module's only export: creates one effect for the host whose callback is given. */
extern "C" BRISVANTOLUMEN_VST_EXPORT vst2::AEffect* VSTPluginMain (vst2::HostCallback hostCallback);
