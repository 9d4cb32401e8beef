// SPDX-License-Identifier: GPL-3.0-or-later

#include "IdentityCases.h"

namespace moduletests
{

using namespace vst2;

namespace
{
    // Holds the plug-in's expected VST2 identity as two tables: dispatcher calls with their
    // answers, and AEffect fields with their values. Four small builders fill the same row type,
    // each setting the answer kind and leaving the parts it does not use at zero or null. Both
    // tables are function-local statics, built on the first call and returned by reference, so
    // callers can keep references to rows for the rest of the run.
    constexpr int32_t activeAndStereo = kVstPinIsActive | kVstPinIsStereo;

    // The expected result comes before the index, which defaults to 0: the row for parameter 3
    // ends in "1, 3", meaning that index 3 must answer 1.
    DispatcherCase number (const char* what, int32_t opcode, intptr_t result, int32_t index = 0)
    {
        return { what, opcode, index, 0, nullptr, AnswerKind::number, 0, result, nullptr, 0 };
    }

    // The return value and the text are expected separately: "effect name" wants 1 along with its
    // string, while "parameter name 0" wants 0 although the text must be "Frequency".
    DispatcherCase text (const char* what, int32_t opcode, int32_t index, size_t bufferSize, intptr_t result, const char* expected)
    {
        return { what, opcode, index, 0, nullptr, AnswerKind::text, bufferSize, result, expected, 0 };
    }

    // The query doubles as the row's label and as the string passed to the plug-in. By VST2
    // convention 1 means yes, -1 means no and 0 means don't know.
    DispatcherCase canDo (const char* query, intptr_t answer)
    {
        return { query, effCanDo, 0, 0, query, AnswerKind::number, 0, answer, nullptr, 0 };
    }

    // The expected flags follow from the result: a pin that answers 1 must be active and stereo,
    // while one that answers 0, such as input pin 2, must have no flags.
    DispatcherCase pin (const char* what, int32_t opcode, int32_t index, intptr_t result, const char* label)
    {
        return { what, opcode, index, 0, nullptr, AnswerKind::pin, 0, result, label, result != 0 ? activeAndStereo : 0 };
    }
}

const std::vector<DispatcherCase>& dispatcherCases()
{
    // Rows sit on both sides of each limit. Parameters run from 0 to 3, so 4 and -1 must give
    // empty names and not be automatable. The canDo queries match whole strings with case:
    // "bypass" expects 1, but "Bypass" and "bypass " with a trailing space expect 0.
    static const std::vector<DispatcherCase> cases {
        text ("effect name", effGetEffectName, 0, 64, 1, "Brisvantolumen"),
        text ("product string", effGetProductString, 0, 64, 1, "Brisvantolumen"),
        text ("vendor string", effGetVendorString, 0, 64, 1, "Marovel Audio"),
        number ("vendor version", effGetVendorVersion, 200),
        number ("VST version", effGetVstVersion, 2400),
        number ("category", effGetPlugCategory, kPlugCategEffect),
        number ("tail size", effGetTailSize, 0),
        number ("MIDI input channels", effGetNumMidiInputChannels, 0),
        number ("MIDI output channels", effGetNumMidiOutputChannels, 0),

        canDo ("receiveVstEvents", -1),
        canDo ("receiveVstMidiEvent", -1),
        canDo ("receiveVstMidiEvents", -1),
        canDo ("sendVstEvents", -1),
        canDo ("sendVstMidiEvent", -1),
        canDo ("sendVstMidiEvents", -1),
        canDo ("receiveVstTimeInfo", 1),
        canDo ("conformsToWindowRules", 1),
        canDo ("bypass", 1),
        canDo ("openCloseAnyThread", -1),
        canDo ("supportsViewDpiScaling", 0),
        canDo ("hasCockosExtensions", 0),
        canDo ("hasCockosViewAsConfig", 0),
        canDo ("MPE", 0),
        canDo ("Bypass", 0),
        canDo ("bypass ", 0),
        canDo ("", 0),

        pin ("input pin 0", effGetInputProperties, 0, 1, "1"),
        pin ("input pin 1", effGetInputProperties, 1, 1, "2"),
        pin ("output pin 0", effGetOutputProperties, 0, 1, "1"),
        pin ("output pin 1", effGetOutputProperties, 1, 1, "2"),
        pin ("input pin 2", effGetInputProperties, 2, 0, ""),
        pin ("output pin -1", effGetOutputProperties, -1, 0, ""),

        text ("parameter name 0", effGetParamName, 0, 16, 0, "Frequency"),
        text ("parameter name 1", effGetParamName, 1, 16, 0, "Resonance"),
        text ("parameter name 2", effGetParamName, 2, 16, 0, "Valley Size"),
        text ("parameter name 3", effGetParamName, 3, 16, 0, "Version"),
        text ("parameter name 4", effGetParamName, 4, 16, 0, ""),
        text ("parameter name -1", effGetParamName, -1, 16, 0, ""),

        text ("parameter text 0", effGetParamDisplay, 0, 24, 0, "400.0 Hz"),
        text ("parameter text 1", effGetParamDisplay, 1, 24, 0, "1.0"),
        text ("parameter text 2", effGetParamDisplay, 2, 24, 0, "0.0 Hz"),
        text ("parameter text 3", effGetParamDisplay, 3, 24, 0, "version 2.0.0"),
        text ("parameter text 4", effGetParamDisplay, 4, 24, 0, ""),
        text ("parameter text 1000", effGetParamDisplay, 1000, 24, 0, ""),

        text ("parameter label 0", effGetParamLabel, 0, 8, 0, ""),
        text ("parameter label 3", effGetParamLabel, 3, 8, 0, ""),
        text ("parameter label 4", effGetParamLabel, 4, 8, 0, ""),

        number ("parameter 0 automatable", effCanBeAutomated, 1, 0),
        number ("parameter 3 automatable", effCanBeAutomated, 1, 3),
        number ("parameter 4 automatable", effCanBeAutomated, 0, 4),
        number ("parameter -1 automatable", effCanBeAutomated, 0, -1),

        number ("current program", effGetProgram, 0),
        text ("program name", effGetProgramName, 0, 24, 0, ""),
        text ("program name 0 by index", effGetProgramNameIndexed, 0, 24, 0, ""),

        number ("unknown opcode 200", 200, 0),
        number ("negative opcode", -1, 0)
    };

    return cases;
}

const std::vector<RecordField>& recordFields()
{
    // Each getter widens its field to int64_t so that all compare as one type; the
    // processReplacing pointer is reduced to 1 or 0, since its address has no fixed value. The
    // counts must agree with the dispatcher rows: 4 parameters match indexes 0 to 3, and 2 inputs
    // and outputs match pins 0 and 1.
    static const std::vector<RecordField> fields {
        { "magic", [] (const AEffect& e) -> int64_t { return e.magic; }, effectMagic },
        { "unique ID", [] (const AEffect& e) -> int64_t { return e.uniqueID; }, 0x48615661 },
        { "version", [] (const AEffect& e) -> int64_t { return e.version; }, 200 },
        { "flags", [] (const AEffect& e) -> int64_t { return e.flags; }, 0x231 },
        { "programs", [] (const AEffect& e) -> int64_t { return e.numPrograms; }, 0 },
        { "parameters", [] (const AEffect& e) -> int64_t { return e.numParams; }, 4 },
        { "inputs", [] (const AEffect& e) -> int64_t { return e.numInputs; }, 2 },
        { "outputs", [] (const AEffect& e) -> int64_t { return e.numOutputs; }, 2 },
        { "initial delay", [] (const AEffect& e) -> int64_t { return e.initialDelay; }, 0 },
        { "has processReplacing", [] (const AEffect& e) -> int64_t { return e.processReplacing != nullptr; }, 1 }
    };

    return fields;
}

} // namespace moduletests
