// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What a host must see of the module, as data: the same table serves every
// platform's build of the module tests.

#include "Vst2Abi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace moduletests
{

enum class AnswerKind
{
    number, // only the dispatcher's return value
    text, // a text written into a host buffer of bufferSize bytes
    pin // pin properties: label, short label and flags
};

struct DispatcherCase
{
    const char* what;
    int32_t opcode;
    int32_t index;
    intptr_t value;
    const char* input; // text handed over as ptr (effCanDo), else nullptr
    AnswerKind kind;
    size_t bufferSize; // text answers: the host's buffer, terminator included
    intptr_t result;
    const char* text; // text answers and pin labels
    int32_t pinFlags;
};

/** Dispatcher answers of a freshly created, opened effect. */
const std::vector<DispatcherCase>& dispatcherCases();

struct RecordField
{
    const char* what;
    int64_t (*read) (const vst2::AEffect&);
    int64_t expected;
};

/** Fields of the effect record as VSTPluginMain returns it. */
const std::vector<RecordField>& recordFields();

} // namespace moduletests
