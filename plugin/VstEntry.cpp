// Threads: hosts create, dispatch to and close effects from their control
// threads, and may call getParameter / setParameter from any thread, the
// audio thread included. The layer keeps two pieces of shared state:
//  - JUCE's callbacks, atomics written before a record reaches the host;
//  - the processor and the host's callback behind each live record, in a
//    fixed table of bindings. Only creation and effClose write it, one at a
//    time under bindingLock; lookups (pin properties, setParameter, JUCE
//    calling the host) read it without a lock, so the audio thread never
//    waits. A slot's record pointer is published last and cleared first, so
//    a reader that finds a record finds its processor and host.
// JUCE calls the host through this layer too, which sends the real numbers
// of the host opcodes that fst-dev only knows by placeholder.

// The VST target renames these two names for JUCE's wrapper; here they mean
// themselves.
#undef VSTPluginMain
#undef createPluginFilter

#include "VstEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstring>
#include <array>
#include <mutex>
#include <utility>

extern "C" Vst2::AEffect* juceVSTPluginMain (Vst2::audioMasterCallback);
juce::AudioProcessor* JUCE_CALLTYPE brisvantolumenCreateForVst();

namespace
{
    using Dispatcher = Vst2::AEffectDispatcherProc;
    using GetParameter = Vst2::AEffectGetParameterProc;
    using SetParameter = Vst2::AEffectSetParameterProc;

    // Opcode numbers as hosts send them. fst-dev gives these only placeholder
    // values, which are what JUCE's wrapper was compiled with.
    enum HostOpcode : int
    {
        hostSetBypass                = 44,
        hostGetTailSize              = 52,
        hostKeysRequired             = 57,
        hostGetNumMidiInputChannels  = 78,
        hostGetNumMidiOutputChannels = 79,
        // Nothing above this is a VST 2.4 opcode; it must not reach JUCE's
        // wrapper, whose placeholders live up there.
        lastHostOpcode               = 99
    };

    // What JUCE's wrapper sends the host under fst-dev's placeholders, and the
    // numbers hosts know them by.
    struct HostCallbackOpcode { int placeholder; intptr_t number; };

    constexpr HostCallbackOpcode hostCallbackOpcodes[] =
    {
        { Vst2::audioMasterIOChanged,       13 },
        { Vst2::audioMasterVendorSpecific,  35 },
        { Vst2::audioMasterUpdateDisplay,   42 }
    };

    // fst-dev has no values for the pin flags either.
    enum PinFlag : int
    {
        pinIsActive = 1 << 0,
        pinIsStereo = 1 << 1
    };

    // Host buffer sizes, terminating zero included.
    constexpr size_t nameBufferSize = 64;
    constexpr size_t parameterNameBufferSize = 16;
    constexpr size_t parameterTextBufferSize = 24;
    constexpr size_t parameterLabelBufferSize = 8;
    constexpr size_t programNameBufferSize = 24;
    constexpr size_t pinLabelBufferSize = sizeof (Vst2::VstPinProperties::label);
    constexpr size_t pinShortLabelBufferSize = sizeof (Vst2::VstPinProperties::shortLabel);

    // Larger than anything JUCE's wrapper writes into a text argument.
    constexpr size_t scratchSize = 256;

    constexpr int versionCode (int hexVersion) noexcept
    {
        return ((hexVersion >> 16) & 0xff) * 100 + ((hexVersion >> 8) & 0xff) * 10 + (hexVersion & 0xff);
    }

    constexpr int vendorVersion = versionCode (JucePlugin_VersionCode);

    // JUCE's callbacks, the same for every effect it makes.
    std::atomic<Dispatcher> juceDispatcher { nullptr };        // relaxed: written before any record escapes
    std::atomic<GetParameter> juceGetParameter { nullptr };    // relaxed: as above
    std::atomic<SetParameter> juceSetParameter { nullptr };    // relaxed: as above

    // The processor behind each live record: for the questions that JUCE 7's
    // wrapper no longer asks it, and for host parameter changes, which JUCE's
    // wrapper drops when they equal the value before the queued ones.
    struct Binding
    {
        std::atomic<const Vst2::AEffect*> effect { nullptr };          // release when set or cleared, acquire in lookups
        std::atomic<juce::AudioProcessor*> processor { nullptr };      // relaxed: ordered by effect
        std::atomic<Vst2::audioMasterCallback> host { nullptr };       // relaxed: ordered by effect
    };

    // More live effects than this in one process fall back to JUCE's answers.
    constexpr size_t maxBindings = 1024;
    std::array<Binding, maxBindings> bindings;
    std::atomic<size_t> bindingsUsed { 0 };    // high-water mark; release when raised, acquire in lookups
    std::mutex bindingLock;

    void bind (const Vst2::AEffect* effect, juce::AudioProcessor* processor, Vst2::audioMasterCallback host)
    {
        const std::lock_guard<std::mutex> lock (bindingLock);

        for (size_t i = 0; i < maxBindings; ++i)
        {
            auto& slot = bindings[i];

            if (slot.effect.load (std::memory_order_relaxed) == nullptr)
            {
                slot.processor.store (processor, std::memory_order_relaxed);
                slot.host.store (host, std::memory_order_relaxed);
                slot.effect.store (effect, std::memory_order_release);

                if (i >= bindingsUsed.load (std::memory_order_relaxed))
                    bindingsUsed.store (i + 1, std::memory_order_release);

                return;
            }
        }
    }

    void unbind (const Vst2::AEffect* effect)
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

    const Binding* bindingOf (const Vst2::AEffect* effect) noexcept
    {
        const auto used = bindingsUsed.load (std::memory_order_acquire);

        for (size_t i = 0; i < used; ++i)
            if (bindings[i].effect.load (std::memory_order_acquire) == effect)
                return &bindings[i];

        return nullptr;
    }

    juce::AudioProcessor* processorOf (const Vst2::AEffect* effect) noexcept
    {
        const auto* binding = bindingOf (effect);
        return binding != nullptr ? binding->processor.load (std::memory_order_relaxed) : nullptr;
    }

    // JUCE creates the processor inside its entry point, on the calling thread,
    // and asks the host questions before the record is bound.
    thread_local juce::AudioProcessor* processorBeingWrapped = nullptr;
    thread_local Vst2::audioMasterCallback hostBeingWrapped = nullptr;

    intptr_t hostCallbackForJuce (Vst2::AEffect* effect, int opcode, int index, intptr_t value, void* ptr, float opt)
    {
        const auto* binding = bindingOf (effect);
        const auto host = binding != nullptr ? binding->host.load (std::memory_order_relaxed) : hostBeingWrapped;

        if (host == nullptr)
            return 0;

        for (const auto& o : hostCallbackOpcodes)
            if (opcode == o.placeholder)
                return host (effect, int (o.number), index, value, ptr, opt);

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

    intptr_t forward (Vst2::AEffect* effect, int opcode, int index, intptr_t value, void* ptr, float opt)
    {
        return juceDispatcher.load (std::memory_order_relaxed) (effect, opcode, index, value, ptr, opt);
    }

    /** Lets JUCE write a text into scratch space, then hands the host as much as its buffer holds. */
    intptr_t forwardText (Vst2::AEffect* effect, int opcode, int index, void* ptr, size_t bufferSize)
    {
        if (ptr == nullptr)
            return 0;

        char scratch[scratchSize] = {};
        const auto result = forward (effect, opcode, index, 0, scratch, 0.0f);
        scratch[scratchSize - 1] = 0;
        copyToHost (scratch, ptr, bufferSize);
        return result;
    }

    bool isParameterIndex (const Vst2::AEffect* effect, int index) noexcept
    {
        return index >= 0 && index < effect->numParams;
    }

    /** A parameter's text; a host asking beyond the count gets an empty one. */
    intptr_t parameterText (Vst2::AEffect* effect, int opcode, int index, void* ptr, size_t bufferSize)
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

        struct Answer { const char* text; intptr_t answer; };

        static constexpr Answer answers[] =
        {
            { "receiveVstEvents",      -1 },
            { "receiveVstMidiEvent",   -1 },
            { "receiveVstMidiEvents",  -1 },
            { "sendVstEvents",         -1 },
            { "sendVstMidiEvent",      -1 },
            { "sendVstMidiEvents",     -1 },
            { "receiveVstTimeInfo",     1 },
            { "conformsToWindowRules",  1 },
            { "bypass",                 1 },
            { "openCloseAnyThread",    -1 }
        };

        const auto* text = static_cast<const char*> (ptr);

        for (const auto& a : answers)
            if (std::strcmp (text, a.text) == 0)
                return a.answer;

        return 0;
    }

    intptr_t pinProperties (Vst2::AEffect* effect, int opcode, int index, void* ptr)
    {
        const bool isInput = opcode == Vst2::effGetInputProperties;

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

        auto& pin = *static_cast<Vst2::VstPinProperties*> (ptr);
        copyToHost (name.toRawUTF8(), pin.label, pinLabelBufferSize);
        copyToHost (name.toRawUTF8(), pin.shortLabel, pinShortLabelBufferSize);
        pin.flags = pinIsActive | (isStereo ? pinIsStereo : 0);
        return 1;
    }

    intptr_t dispatch (Vst2::AEffect* effect, int opcode, int index, intptr_t value, void* ptr, float opt)
    {
        switch (opcode)
        {
            case Vst2::effClose:
                unbind (effect);
                return forward (effect, opcode, index, value, ptr, opt);

            case Vst2::effGetVendorVersion:     return vendorVersion;
            case Vst2::effCanDo:                return canDo (ptr);

            case Vst2::effGetInputProperties:
            case Vst2::effGetOutputProperties:  return pinProperties (effect, opcode, index, ptr);

            case Vst2::effGetEffectName:
            case Vst2::effGetProductString:
            case Vst2::effGetVendorString:      return forwardText (effect, opcode, index, ptr, nameBufferSize);

            case Vst2::effGetProgramName:       return forwardText (effect, opcode, index, ptr, programNameBufferSize);
            case Vst2::effGetProgramNameIndexed:
                if (index >= 0 && index < effect->numPrograms)
                    return forwardText (effect, opcode, index, ptr, programNameBufferSize);

                if (ptr != nullptr)
                    copyToHost ("", ptr, programNameBufferSize);

                return 0;

            case Vst2::effGetParamName:         return parameterText (effect, opcode, index, ptr, parameterNameBufferSize);
            case Vst2::effGetParamDisplay:      return parameterText (effect, opcode, index, ptr, parameterTextBufferSize);
            case Vst2::effGetParamLabel:        return parameterText (effect, opcode, index, ptr, parameterLabelBufferSize);

            case Vst2::effCanBeAutomated:
            case Vst2::effString2Parameter:
                return isParameterIndex (effect, index) ? forward (effect, opcode, index, value, ptr, opt) : 0;

            case Vst2::effEditGetRect:
            case Vst2::effGetChunk:
                return ptr != nullptr ? forward (effect, opcode, index, value, ptr, opt) : 0;

            case Vst2::effGetSpeakerArrangement:
                return ptr != nullptr && value != 0 ? forward (effect, opcode, index, value, ptr, opt) : 0;

            case hostSetBypass:                 return forward (effect, Vst2::effSetBypass, index, value, ptr, opt);
            case hostGetTailSize:               return forward (effect, Vst2::effGetTailSize, index, value, ptr, opt);
            case hostKeysRequired:              return forward (effect, Vst2::effKeysRequired, index, value, ptr, opt);
            case hostGetNumMidiInputChannels:   return forward (effect, Vst2::effGetNumMidiInputChannels, index, value, ptr, opt);
            case hostGetNumMidiOutputChannels:  return forward (effect, Vst2::effGetNumMidiOutputChannels, index, value, ptr, opt);

            default:
                return opcode >= 0 && opcode <= lastHostOpcode ? forward (effect, opcode, index, value, ptr, opt) : 0;
        }
    }

    intptr_t dispatcherCallback (Vst2::AEffect* effect, int opcode, int index, intptr_t value, void* const ptr, float opt)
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

    float getParameterCallback (Vst2::AEffect* effect, int index)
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

    void setParameterCallback (Vst2::AEffect* effect, int index, float value)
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

juce::AudioProcessor* JUCE_CALLTYPE brisvantolumenCreateForVst()
{
    processorBeingWrapped = createPluginFilter();
    return processorBeingWrapped;
}

Vst2::AEffect* VSTPluginMain (Vst2::audioMasterCallback hostCallback)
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

    bind (effect, processor, hostCallback);

    effect->version = vendorVersion;
    effect->numPrograms = processor->getNumPrograms();
    effect->dispatcher = dispatcherCallback;
    effect->getParameter = getParameterCallback;
    effect->setParameter = setParameterCallback;
    return effect;
}
