// SPDX-License-Identifier: GPL-3.0-or-later

#include "VstOpcodes.h"

#include "VstBindings.h"
#include "VstBlockSlicing.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

// What JUCE's wrapper is compiled with: fst-dev's definitions, in which the
// opcodes fst-dev does not know have placeholder values.
namespace fst
{
#include "pluginterfaces/vst2.x/aeffect.h"
#include "pluginterfaces/vst2.x/aeffectx.h"
}

namespace vst_entry
{
namespace
{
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

    constexpr int versionCode (int hexVersion) noexcept
    {
        return ((hexVersion >> 16) & 0xff) * 100 + ((hexVersion >> 8) & 0xff) * 10 + (hexVersion & 0xff);
    }

    constexpr int vendorVersionCode = versionCode (JucePlugin_VersionCode);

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

    /** A parameter's display text as long as the host's buffer takes: what
            does not fit is left out by the processor, which knows the words. */
    intptr_t parameterDisplay (vst2::AEffect* effect, int index, void* ptr)
    {
        auto* processor = processorOf (effect);

        if (processor == nullptr || ptr == nullptr || ! isParameterIndex (effect, index))
            return parameterText (effect, vst2::effGetParamDisplay, index, ptr, parameterTextBufferSize);

        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        const auto text = processor->getParameterText (index, (int) parameterTextBufferSize - 1);
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE

        copyToHost (text.toRawUTF8(), ptr, parameterTextBufferSize);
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

    intptr_t dispatch (vst2::AEffect* effect, int opcode, int index, intptr_t value, void* ptr, float opt)
    {
        switch (opcode)
        {
            case vst2::effClose:
                unbind (effect);
                return forward (effect, opcode, index, value, ptr, opt);

            case vst2::effSetBlockSize: return setBlockSize (effect, value);
            case vst2::effMainsChanged: return mainsChanged (effect, index, value, ptr, opt);

            case vst2::effGetVendorVersion: return vendorVersionCode;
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
            case vst2::effGetParamDisplay: return parameterDisplay (effect, index, ptr);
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

}

int32_t vendorVersion() noexcept
{
    return vendorVersionCode;
}

intptr_t hostCallbackForJuce (vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    const auto host = hostOf (effect);

    if (host == nullptr)
        return 0;

    // Ardour 7 starts a touch on the thread that runs the editor, where it
    // has no tempo map: with the transport rolling and the parameter's
    // automation writing it crashes there. Without the gesture's ends it
    // still hears each value (audioMasterAutomate), shows and saves it.
    if ((opcode == vst2::audioMasterBeginEdit || opcode == vst2::audioMasterEndEdit) && juce::PluginHostType().isArdour())
        return 0;

    for (const auto& o : hostCallbackOpcodes)
        if (opcode == o.placeholder)
            return host (effect, o.opcode, index, value, ptr, opt);

    return host (effect, opcode, index, value, ptr, opt);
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
        return juceCallbacks.getParameter.load (std::memory_order_relaxed) (effect, index);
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
            juceCallbacks.setParameter.load (std::memory_order_relaxed) (effect, index, value);
        }
    }
    catch (...)
    {
    }
}
}
