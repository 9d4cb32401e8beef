// SPDX-License-Identifier: GPL-3.0-or-later

// Threads: hosts create, dispatch to and close effects from their control
// threads, and may call getParameter / setParameter from any thread, the
// audio thread included. What the layer shares between them lives in the
// binding table (VstBindings.h); the block slicing's state is part of each
// binding (VstBlockSlicing.h).

// The VST target renames these two names for JUCE's wrapper; here they mean
// themselves.
#undef VSTPluginMain
#undef createPluginFilter

#include "VstEntry.h"

#include "VstBindings.h"
#include "VstBlockSlicing.h"
#include "VstOpcodes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>

extern "C" vst2::AEffect* juceVSTPluginMain (vst2::HostCallback);
juce::AudioProcessor* JUCE_CALLTYPE brisvantolumenCreateForVst();

namespace
{
// JUCE creates the processor inside its entry point, on the calling thread.
thread_local juce::AudioProcessor* processorBeingWrapped = nullptr;
}

juce::AudioProcessor* JUCE_CALLTYPE brisvantolumenCreateForVst()
{
    processorBeingWrapped = createPluginFilter();
    return processorBeingWrapped;
}

vst2::AEffect* VSTPluginMain (vst2::HostCallback hostCallback)
{
    using namespace vst_entry;

    if (hostCallback == nullptr)
        return nullptr;

    processorBeingWrapped = nullptr;
    setHostBeingWrapped (hostCallback);
    auto* effect = juceVSTPluginMain (hostCallbackForJuce);
    auto* processor = std::exchange (processorBeingWrapped, nullptr);
    setHostBeingWrapped (nullptr);

    if (effect == nullptr || processor == nullptr)
        return effect;

    juceCallbacks.dispatcher.store (effect->dispatcher, std::memory_order_relaxed);
    juceCallbacks.getParameter.store (effect->getParameter, std::memory_order_relaxed);
    juceCallbacks.setParameter.store (effect->setParameter, std::memory_order_relaxed);
    juceCallbacks.process.store (effect->processReplacing, std::memory_order_relaxed);
    juceCallbacks.processDouble.store (effect->processDoubleReplacing, std::memory_order_relaxed);

    bind (effect, processor, hostCallback);

    // So that JUCE's wrapper and the pieces agree from the start.
    effect->dispatcher (effect, vst2::effSetBlockSize, 0, defaultBlockSize, nullptr, 0.0f);

    effect->version = vendorVersion();
    effect->numPrograms = processor->getNumPrograms();
    effect->dispatcher = dispatcherCallback;
    effect->getParameter = getParameterCallback;
    effect->setParameter = setParameterCallback;
    effect->processReplacing = processCallback;
    effect->processDoubleReplacing = processDoubleCallback;
    return effect;
}
