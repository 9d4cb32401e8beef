// SPDX-License-Identifier: GPL-3.0-or-later

// Threads: hosts create, dispatch to and close effects from their control
// threads, and may call getParameter / setParameter from any thread, the
// audio thread included. The layer keeps two pieces of shared state:
//  - JUCE's callbacks, atomics written before a record reaches the host;
//  - the processor and the host's callback behind each live record, in a
//    fixed table of bindings. Only creation and effClose write it, one at a
//    time under bindingLock; lookups (pin properties, setParameter,
//    processing, JUCE calling the host) read it without a lock, so the audio
//    thread never waits. A slot's record pointer is published last and
//    cleared first, so a reader that finds a record finds its processor and
//    host.
//  - per binding, whether the host has the effect running and the longest
//    block JUCE's wrapper can take: written by the dispatcher (effMainsChanged,
//    effSetBlockSize on the host's control thread), read by processing.
//    JUCE's wrapper frees its channel table on suspend and sizes its scratch
//    buffers by the declared block size, so a block while suspended never
//    reaches it (the audio passes through), and a longer block reaches it in
//    pieces. The running state is published after JUCE has resumed and
//    withdrawn before JUCE suspends.
// JUCE calls the host through this layer too, which sends the real numbers
// of the host opcodes that fst-dev only knows by placeholder.

// The VST target renames these two names for JUCE's wrapper; here they mean
// themselves.
#undef VSTPluginMain
#undef createPluginFilter

#include "VstEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <array>
#include <mutex>
#include <utility>

// What JUCE's wrapper is compiled with: fst-dev's definitions, in which the
// opcodes fst-dev does not know have placeholder values.
namespace fst
{
#include "pluginterfaces/vst2.x/aeffect.h"
#include "pluginterfaces/vst2.x/aeffectx.h"
}

extern "C" vst2::AEffect* juceVSTPluginMain (vst2::HostCallback);
juce::AudioProcessor* JUCE_CALLTYPE brisvantolumenCreateForVst();

namespace
{
using Dispatcher = vst2::DispatcherProc;
using GetParameter = vst2::GetParameterProc;
using SetParameter = vst2::SetParameterProc;
using Process = vst2::ProcessProc;
using ProcessDouble = vst2::ProcessDoubleProc;

// Nothing above this is a VST 2.4 opcode; it must not reach JUCE's
// wrapper, whose placeholders live up there.
constexpr int lastHostOpcode = 99;

// What JUCE's wrapper sends the host under fst-dev's placeholders.
struct HostCallbackOpcode
{
    int placeholder;
    int32_t opcode;
};

constexpr HostCallbackOpcode hostCallbackOpcodes[] = {
    { fst::audioMasterIOChanged, vst2::audioMasterIOChanged },
    { fst::audioMasterVendorSpecific, vst2::audioMasterVendorSpecific },
    { fst::audioMasterUpdateDisplay, vst2::audioMasterUpdateDisplay }
};

// Host buffer sizes, terminating zero included.
constexpr size_t nameBufferSize = 64;
constexpr size_t parameterNameBufferSize = 16;
constexpr size_t parameterTextBufferSize = 24;
constexpr size_t parameterLabelBufferSize = 8;
constexpr size_t programNameBufferSize = 24;
constexpr size_t pinLabelBufferSize = sizeof (vst2::PinProperties::label);
constexpr size_t pinShortLabelBufferSize = sizeof (vst2::PinProperties::shortLabel);

// Larger than anything JUCE's wrapper writes into a text argument.
constexpr size_t scratchSize = 256;

// The block sizes JUCE's wrapper is told: a host's 0 or a huge size would
// leave its scratch buffers empty or impossible to allocate.
constexpr int defaultBlockSize = 1024;
constexpr int minimumBlockSize = 1;
constexpr int maximumBlockSize = 1 << 16;

// More channels than this are handed to JUCE in one piece, whatever the length.
constexpr int maxPiecedChannels = 16;

constexpr int versionCode (int hexVersion) noexcept
{
    return ((hexVersion >> 16) & 0xff) * 100 + ((hexVersion >> 8) & 0xff) * 10 + (hexVersion & 0xff);
}

constexpr int vendorVersion = versionCode (JucePlugin_VersionCode);

// JUCE's callbacks, the same for every effect it makes.
std::atomic<Dispatcher> juceDispatcher { nullptr }; // relaxed: written before any record escapes
std::atomic<GetParameter> juceGetParameter { nullptr }; // relaxed: as above
std::atomic<SetParameter> juceSetParameter { nullptr }; // relaxed: as above
std::atomic<Process> juceProcess { nullptr }; // relaxed: as above
std::atomic<ProcessDouble> juceProcessDouble { nullptr }; // relaxed: as above

enum class Mains : int
{
    neverSwitched, // JUCE's wrapper resumes itself on the first block
    running,
    suspended
};

// The processor behind each live record: for the questions that JUCE 7's
// wrapper no longer asks it, and for host parameter changes, which JUCE's
// wrapper drops when they equal the value before the queued ones.
struct Binding
{
    std::atomic<const vst2::AEffect*> effect { nullptr }; // release when set or cleared, acquire in lookups
    std::atomic<juce::AudioProcessor*> processor { nullptr }; // relaxed: ordered by effect
    std::atomic<vst2::HostCallback> host { nullptr }; // relaxed: ordered by effect

    // release when set, acquire before processing: JUCE's resume happens before "running" is seen
    std::atomic<Mains> mains { Mains::neverSwitched };
    // relaxed: only the size JUCE's wrapper was given; set before mains publishes it
    std::atomic<int> declaredBlockSize { defaultBlockSize };
    // relaxed: as above; the smallest size given since the last resume
    std::atomic<int> pieceSize { defaultBlockSize };
};

// More live effects than this in one process fall back to JUCE's answers.
constexpr size_t maxBindings = 1024;
std::array<Binding, maxBindings> bindings;
std::atomic<size_t> bindingsUsed { 0 }; // high-water mark; release when raised, acquire in lookups
std::mutex bindingLock;

void bind (const vst2::AEffect* effect, juce::AudioProcessor* processor, vst2::HostCallback host)
{
    const std::lock_guard<std::mutex> lock (bindingLock);

    for (size_t i = 0; i < maxBindings; ++i)
    {
        auto& slot = bindings[i];

        if (slot.effect.load (std::memory_order_relaxed) == nullptr)
        {
            slot.processor.store (processor, std::memory_order_relaxed);
            slot.mains.store (Mains::neverSwitched, std::memory_order_relaxed);
            slot.declaredBlockSize.store (defaultBlockSize, std::memory_order_relaxed);
            slot.pieceSize.store (defaultBlockSize, std::memory_order_relaxed);
            slot.host.store (host, std::memory_order_relaxed);
            slot.effect.store (effect, std::memory_order_release);

            if (i >= bindingsUsed.load (std::memory_order_relaxed))
                bindingsUsed.store (i + 1, std::memory_order_release);

            return;
        }
    }
}

void unbind (const vst2::AEffect* effect)
{
    const std::lock_guard<std::mutex> lock (bindingLock);
    const auto used = bindingsUsed.load (std::memory_order_relaxed);

    for (size_t i = 0; i < used; ++i)
    {
        auto& slot = bindings[i];

        if (slot.effect.load (std::memory_order_relaxed) == effect)
        {
            slot.effect.store (nullptr, std::memory_order_release);
            slot.processor.store (nullptr, std::memory_order_relaxed);
            slot.host.store (nullptr, std::memory_order_relaxed);
        }
    }
}

Binding* bindingOf (const vst2::AEffect* effect) noexcept
{
    // Free slots hold no record; JUCE asks the host before its record exists.
    if (effect == nullptr)
        return nullptr;

    const auto used = bindingsUsed.load (std::memory_order_acquire);

    for (size_t i = 0; i < used; ++i)
        if (bindings[i].effect.load (std::memory_order_acquire) == effect)
            return &bindings[i];

    return nullptr;
}

juce::AudioProcessor* processorOf (const vst2::AEffect* effect) noexcept
{
    const auto* binding = bindingOf (effect);
    return binding != nullptr ? binding->processor.load (std::memory_order_relaxed) : nullptr;
}

// JUCE creates the processor inside its entry point, on the calling thread,
// and asks the host questions before the record is bound.
thread_local juce::AudioProcessor* processorBeingWrapped = nullptr;
thread_local vst2::HostCallback hostBeingWrapped = nullptr;

intptr_t hostCallbackForJuce (vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    const auto* binding = bindingOf (effect);
    const auto host = binding != nullptr ? binding->host.load (std::memory_order_relaxed) : hostBeingWrapped;

    if (host == nullptr)
        return 0;

    for (const auto& o : hostCallbackOpcodes)
        if (opcode == o.placeholder)
            return host (effect, o.opcode, index, value, ptr, opt);

    return host (effect, opcode, index, value, ptr, opt);
}

/** Copies a zero-terminated text into a host buffer of bufferSize bytes:
        at most bufferSize - 1 bytes, never half a UTF-8 sequence, always terminated. */
void copyToHost (const char* text, void* destination, size_t bufferSize) noexcept
{
    auto* dest = static_cast<char*> (destination);
    auto length = std::strlen (text);

    if (length >= bufferSize)
    {
        length = bufferSize - 1;

        while (length > 0 && (static_cast<unsigned char> (text[length]) & 0xc0) == 0x80)
            --length;
    }

    std::memcpy (dest, text, length);
    dest[length] = 0;
}

intptr_t forward (vst2::AEffect* effect, int opcode, int index, intptr_t value, void* ptr, float opt)
{
    return juceDispatcher.load (std::memory_order_relaxed) (effect, opcode, index, value, ptr, opt);
}

/** Lets JUCE write a text into scratch space, then hands the host as much as its buffer holds. */
intptr_t forwardText (vst2::AEffect* effect, int opcode, int index, void* ptr, size_t bufferSize)
{
    if (ptr == nullptr)
        return 0;

    char scratch[scratchSize] = {};
    const auto result = forward (effect, opcode, index, 0, scratch, 0.0f);
    scratch[scratchSize - 1] = 0;
    copyToHost (scratch, ptr, bufferSize);
    return result;
}

bool isParameterIndex (const vst2::AEffect* effect, int index) noexcept
{
    return index >= 0 && index < effect->numParams;
}

/** A parameter's text; a host asking beyond the count gets an empty one. */
intptr_t parameterText (vst2::AEffect* effect, int opcode, int index, void* ptr, size_t bufferSize)
{
    if (isParameterIndex (effect, index))
        return forwardText (effect, opcode, index, ptr, bufferSize);

    if (ptr != nullptr)
        copyToHost ("", ptr, bufferSize);

    return 0;
}

intptr_t canDo (const void* ptr) noexcept
{
    if (ptr == nullptr)
        return 0;

    struct Answer
    {
        const char* text;
        intptr_t answer;
    };

    static constexpr Answer answers[] = {
        { "receiveVstEvents", -1 },
        { "receiveVstMidiEvent", -1 },
        { "receiveVstMidiEvents", -1 },
        { "sendVstEvents", -1 },
        { "sendVstMidiEvent", -1 },
        { "sendVstMidiEvents", -1 },
        { "receiveVstTimeInfo", 1 },
        { "conformsToWindowRules", 1 },
        { "bypass", 1 },
        { "openCloseAnyThread", -1 }
    };

    const auto* text = static_cast<const char*> (ptr);

    for (const auto& a : answers)
        if (std::strcmp (text, a.text) == 0)
            return a.answer;

    return 0;
}

intptr_t pinProperties (vst2::AEffect* effect, int opcode, int index, void* ptr)
{
    const bool isInput = opcode == vst2::effGetInputProperties;

    if (ptr == nullptr || index < 0 || index >= (isInput ? effect->numInputs : effect->numOutputs))
        return 0;

    if (forward (effect, opcode, index, 0, ptr, 0.0f) == 0)
        return 0;

    auto* processor = processorOf (effect);

    if (processor == nullptr)
        return 1;

    // JUCE 7 keeps these as deprecated virtuals; the plug-in base answers them.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const auto name = isInput ? processor->getInputChannelName (index)
                              : processor->getOutputChannelName (index);
    const bool isStereo = isInput ? processor->isInputChannelStereoPair (index)
                                  : processor->isOutputChannelStereoPair (index);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    auto& pin = *static_cast<vst2::PinProperties*> (ptr);
    copyToHost (name.toRawUTF8(), pin.label, pinLabelBufferSize);
    copyToHost (name.toRawUTF8(), pin.shortLabel, pinShortLabelBufferSize);
    pin.flags = vst2::kVstPinIsActive | (isStereo ? vst2::kVstPinIsStereo : 0);
    return 1;
}

intptr_t setBlockSize (vst2::AEffect* effect, intptr_t value)
{
    const auto size = (int) std::clamp<intptr_t> (value, minimumBlockSize, maximumBlockSize);
    const auto result = forward (effect, vst2::effSetBlockSize, 0, size, nullptr, 0.0f);

    if (auto* binding = bindingOf (effect))
    {
        binding->declaredBlockSize.store (size, std::memory_order_relaxed);

        // While running, scratch buffers made before this call may be smaller than the new size.
        if (binding->mains.load (std::memory_order_relaxed) == Mains::running)
            binding->pieceSize.store (std::min (size, binding->pieceSize.load (std::memory_order_relaxed)), std::memory_order_relaxed);
        else
            binding->pieceSize.store (size, std::memory_order_relaxed);
    }

    return result;
}

intptr_t mainsChanged (vst2::AEffect* effect, int index, intptr_t value, void* ptr, float opt)
{
    auto* binding = bindingOf (effect);

    if (value == 0)
    {
        if (binding != nullptr)
            binding->mains.store (Mains::suspended, std::memory_order_release);

        return forward (effect, vst2::effMainsChanged, index, value, ptr, opt);
    }

    const auto result = forward (effect, vst2::effMainsChanged, index, value, ptr, opt);

    if (binding != nullptr)
    {
        binding->pieceSize.store (binding->declaredBlockSize.load (std::memory_order_relaxed), std::memory_order_relaxed);
        binding->mains.store (Mains::running, std::memory_order_release);
    }

    return result;
}

intptr_t dispatch (vst2::AEffect* effect, int opcode, int index, intptr_t value, void* ptr, float opt)
{
    switch (opcode)
    {
        case vst2::effClose:
            unbind (effect);
            return forward (effect, opcode, index, value, ptr, opt);

        case vst2::effSetBlockSize: return setBlockSize (effect, value);
        case vst2::effMainsChanged: return mainsChanged (effect, index, value, ptr, opt);

        case vst2::effGetVendorVersion: return vendorVersion;
        case vst2::effCanDo: return canDo (ptr);

        case vst2::effGetInputProperties:
        case vst2::effGetOutputProperties: return pinProperties (effect, opcode, index, ptr);

        case vst2::effGetEffectName:
        case vst2::effGetProductString:
        case vst2::effGetVendorString: return forwardText (effect, opcode, index, ptr, nameBufferSize);

        case vst2::effGetProgramName: return forwardText (effect, opcode, index, ptr, programNameBufferSize);
        case vst2::effGetProgramNameIndexed:
            if (index >= 0 && index < effect->numPrograms)
                return forwardText (effect, opcode, index, ptr, programNameBufferSize);

            if (ptr != nullptr)
                copyToHost ("", ptr, programNameBufferSize);

            return 0;

        case vst2::effGetParamName: return parameterText (effect, opcode, index, ptr, parameterNameBufferSize);
        case vst2::effGetParamDisplay: return parameterText (effect, opcode, index, ptr, parameterTextBufferSize);
        case vst2::effGetParamLabel: return parameterText (effect, opcode, index, ptr, parameterLabelBufferSize);

        case vst2::effCanBeAutomated:
        case vst2::effString2Parameter:
            return isParameterIndex (effect, index) ? forward (effect, opcode, index, value, ptr, opt) : 0;

        case vst2::effEditGetRect:
        case vst2::effGetChunk:
            return ptr != nullptr ? forward (effect, opcode, index, value, ptr, opt) : 0;

        case vst2::effGetSpeakerArrangement:
            return ptr != nullptr && value != 0 ? forward (effect, opcode, index, value, ptr, opt) : 0;

        // The opcodes JUCE's wrapper knows by fst-dev's placeholders only.
        case vst2::effSetBypass: return forward (effect, fst::effSetBypass, index, value, ptr, opt);
        case vst2::effGetTailSize: return forward (effect, fst::effGetTailSize, index, value, ptr, opt);
        case vst2::effKeysRequired: return forward (effect, fst::effKeysRequired, index, value, ptr, opt);
        case vst2::effGetNumMidiInputChannels: return forward (effect, fst::effGetNumMidiInputChannels, index, value, ptr, opt);
        case vst2::effGetNumMidiOutputChannels: return forward (effect, fst::effGetNumMidiOutputChannels, index, value, ptr, opt);

        default:
            return opcode >= 0 && opcode <= lastHostOpcode ? forward (effect, opcode, index, value, ptr, opt) : 0;
    }
}

intptr_t dispatcherCallback (vst2::AEffect* effect, int opcode, int index, intptr_t value, void* const ptr, float opt)
{
    if (effect == nullptr)
        return 0;

    try
    {
        return dispatch (effect, opcode, index, value, ptr, opt);
    }
    catch (...)
    {
        return 0;
    }
}

float getParameterCallback (vst2::AEffect* effect, int index)
{
    if (effect == nullptr || ! isParameterIndex (effect, index))
        return 0.0f;

    try
    {
        return juceGetParameter.load (std::memory_order_relaxed) (effect, index);
    }
    catch (...)
    {
        return 0.0f;
    }
}

void setParameterCallback (vst2::AEffect* effect, int index, float value)
{
    if (effect == nullptr || ! isParameterIndex (effect, index))
        return;

    try
    {
        // Straight to the processor, which schedules every change.
        if (auto* processor = processorOf (effect))
        {
            JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
            processor->setParameter (index, value);
            JUCE_END_IGNORE_WARNINGS_GCC_LIKE
        }
        else
        {
            juceSetParameter.load (std::memory_order_relaxed) (effect, index, value);
        }
    }
    catch (...)
    {
    }
}
}

namespace
{
/** A suspended effect is a wire: each output gets its input, or silence. */
template <typename Sample>
void passThrough (const vst2::AEffect& effect, Sample** inputs, Sample** outputs, int numSamples) noexcept
{
    if (outputs == nullptr)
        return;

    for (int i = 0; i < effect.numOutputs; ++i)
    {
        auto* out = outputs[i];
        const auto* in = inputs != nullptr && i < effect.numInputs ? inputs[i] : nullptr;

        if (out == nullptr || out == in)
            continue;

        if (in != nullptr)
            std::memmove (out, in, (size_t) numSamples * sizeof (Sample));
        else
            std::fill (out, out + numSamples, Sample (0));
    }
}

/** Hands JUCE's wrapper the block in pieces no longer than it was prepared for. */
template <typename Sample, typename Processor>
void processInPieces (vst2::AEffect* effect, Sample** inputs, Sample** outputs, int numSamples, Processor juce) noexcept
{
    if (effect == nullptr || numSamples <= 0 || juce == nullptr)
        return;

    auto* binding = bindingOf (effect);

    try
    {
        if (binding == nullptr)
        {
            juce (effect, inputs, outputs, numSamples);
            return;
        }

        if (binding->mains.load (std::memory_order_acquire) == Mains::suspended
            || inputs == nullptr || outputs == nullptr)
        {
            passThrough (*effect, inputs, outputs, numSamples);
            return;
        }

        const auto piece = binding->pieceSize.load (std::memory_order_relaxed);

        if (numSamples <= piece || effect->numInputs > maxPiecedChannels || effect->numOutputs > maxPiecedChannels)
        {
            juce (effect, inputs, outputs, numSamples);
            return;
        }

        std::array<Sample*, maxPiecedChannels> in {}, out {};

        for (int start = 0; start < numSamples; start += piece)
        {
            for (int i = 0; i < effect->numInputs; ++i)
                in[(size_t) i] = inputs[i] != nullptr ? inputs[i] + start : nullptr;

            for (int i = 0; i < effect->numOutputs; ++i)
                out[(size_t) i] = outputs[i] != nullptr ? outputs[i] + start : nullptr;

            juce (effect, in.data(), out.data(), std::min (piece, numSamples - start));
        }
    }
    catch (...)
    {
    }
}

void processCallback (vst2::AEffect* effect, float** inputs, float** outputs, int numSamples)
{
    processInPieces (effect, inputs, outputs, numSamples, juceProcess.load (std::memory_order_relaxed));
}

void processDoubleCallback (vst2::AEffect* effect, double** inputs, double** outputs, int numSamples)
{
    processInPieces (effect, inputs, outputs, numSamples, juceProcessDouble.load (std::memory_order_relaxed));
}
}

juce::AudioProcessor* JUCE_CALLTYPE brisvantolumenCreateForVst()
{
    processorBeingWrapped = createPluginFilter();
    return processorBeingWrapped;
}

vst2::AEffect* VSTPluginMain (vst2::HostCallback hostCallback)
{
    if (hostCallback == nullptr)
        return nullptr;

    processorBeingWrapped = nullptr;
    hostBeingWrapped = hostCallback;
    auto* effect = juceVSTPluginMain (hostCallbackForJuce);
    auto* processor = std::exchange (processorBeingWrapped, nullptr);
    hostBeingWrapped = nullptr;

    if (effect == nullptr || processor == nullptr)
        return effect;

    juceDispatcher.store (effect->dispatcher, std::memory_order_relaxed);
    juceGetParameter.store (effect->getParameter, std::memory_order_relaxed);
    juceSetParameter.store (effect->setParameter, std::memory_order_relaxed);
    juceProcess.store (effect->processReplacing, std::memory_order_relaxed);
    juceProcessDouble.store (effect->processDoubleReplacing, std::memory_order_relaxed);

    bind (effect, processor, hostCallback);

    // So that JUCE's wrapper and the pieces agree from the start.
    effect->dispatcher (effect, vst2::effSetBlockSize, 0, defaultBlockSize, nullptr, 0.0f);

    effect->version = vendorVersion;
    effect->numPrograms = processor->getNumPrograms();
    effect->dispatcher = dispatcherCallback;
    effect->getParameter = getParameterCallback;
    effect->setParameter = setParameterCallback;
    effect->processReplacing = processCallback;
    effect->processDoubleReplacing = processDoubleCallback;
    return effect;
}
