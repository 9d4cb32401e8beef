// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The entry layer's table of live effects: for each record the host holds,
// the processor JUCE's wrapper made for it and the host's callback.
//
// Why it exists: JUCE 7's VST2 wrapper no longer asks the processor for its
// pin names and stereo pairs, and it drops a host's parameter change when
// it equals the value the processor reads back (which, during playback, is
// the one before the changes still queued), so the layer answers and
// forwards those itself. JUCE's wrapper also asks the host questions before
// its record exists, so the host being wrapped is kept for that moment.
//
// Pinned by: ModuleLifecycle.TwoEffectsFromOneModuleAreIndependent,
// LoadedModule.ChangeAndChangeBackBeforeABlockEndsAtTheLastValue and the pin
// property cases of ModuleDispatcher.Answer (tests/plugin/module).
//
// Threads: only creation and effClose write the table, one at a time under
// a lock; lookups (pin properties, setParameter, processing, JUCE calling
// the host) read it without one, so the audio thread never waits. A slot's
// record pointer is published last and cleared first, so a reader that finds
// a record finds its processor and host.

#include "Vst2Abi.h"

#include <atomic>

namespace juce
{
class AudioProcessor;
}

namespace vst_entry
{
/** The block size JUCE's wrapper is told until the host tells another. */
constexpr int defaultBlockSize = 1024;

enum class Mains : int
{
    neverSwitched, // JUCE's wrapper resumes itself on the first block
    running,
    suspended
};

/** One live record and what stands behind it. */
struct Binding
{
    std::atomic<const vst2::AEffect*> effect { nullptr }; // release when set or cleared, acquire in lookups
    std::atomic<juce::AudioProcessor*> processor { nullptr }; // relaxed: ordered by effect
    std::atomic<vst2::HostCallback> host { nullptr }; // relaxed: ordered by effect

    // The block slicing's state (VstBlockSlicing.cpp).
    // release when set, acquire before processing: JUCE's resume happens before "running" is seen
    std::atomic<Mains> mains { Mains::neverSwitched };
    // relaxed: only the size JUCE's wrapper was given; set before mains publishes it
    std::atomic<int> declaredBlockSize { defaultBlockSize };
    // relaxed: as above; the smallest size given since the last resume
    std::atomic<int> pieceSize { defaultBlockSize };
};

/** JUCE's callbacks, the same for every effect it makes. Relaxed: written
        before any record escapes to a host.
    */
struct JuceCallbacks
{
    std::atomic<vst2::DispatcherProc> dispatcher { nullptr };
    std::atomic<vst2::GetParameterProc> getParameter { nullptr };
    std::atomic<vst2::SetParameterProc> setParameter { nullptr };
    std::atomic<vst2::ProcessProc> process { nullptr };
    std::atomic<vst2::ProcessDoubleProc> processDouble { nullptr };
};

extern JuceCallbacks juceCallbacks;

/** Hands a dispatcher call to JUCE's wrapper unchanged. */
inline intptr_t forward (vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return juceCallbacks.dispatcher.load (std::memory_order_relaxed) (effect, opcode, index, value, ptr, opt);
}

/** Adds a record; more live effects than the table holds fall back to JUCE's answers. */
void bind (const vst2::AEffect* effect, juce::AudioProcessor* processor, vst2::HostCallback host);
void unbind (const vst2::AEffect* effect);

Binding* bindingOf (const vst2::AEffect* effect) noexcept;
juce::AudioProcessor* processorOf (const vst2::AEffect* effect) noexcept;

/** The host of a record, or while JUCE's entry point runs on this thread
        and the record is not bound yet, the host being wrapped.
    */
vst2::HostCallback hostOf (const vst2::AEffect* effect) noexcept;

/** Set around JUCE's entry point on the calling thread, which is where JUCE
        creates the processor and first asks the host.
    */
void setHostBeingWrapped (vst2::HostCallback host) noexcept;
}
