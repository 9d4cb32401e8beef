// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The public layout of VST 2 preset (.fxp) and bank (.fxb) files, which
// fst-dev does not carry. JUCE's VST3 wrapper writes its state as a bank
// with the plug-in's chunk at offset 160, so that a host replacing the VST2
// form by the VST3 form can hand over what it saved, and reads such banks
// back. It includes this file inside a namespace: no includes here.
//
// Every number in these records is big-endian on disk; the records only
// give the offsets.

static_assert (sizeof (int) == 4 && sizeof (float) == 4, "the layout is made of 32-bit fields");

/** One program (.fxp): 'CcnK', then 'FxCk' with parameter values or 'FPCh' with a chunk. */
struct fxProgram
{
    int chunkMagic; // 'CcnK'
    int byteSize; // of what follows this field
    int fxMagic; // 'FxCk' or 'FPCh'
    int version;
    int fxID; // the plug-in's unique ID
    int fxVersion;
    int numParams;
    char prgName[28];

    union
    {
        float params[1]; // numParams values
        struct
        {
            int size;
            char chunk[1]; // size bytes
        } data;
    } content;
};

/** A bank (.fxb): 'CcnK', then 'FxBk' with programs or 'FBCh' with a chunk. */
struct fxBank
{
    int chunkMagic; // 'CcnK'
    int byteSize; // of what follows this field
    int fxMagic; // 'FxBk' or 'FBCh'
    int version; // 1, or 2 with currentProgram
    int fxID; // the plug-in's unique ID
    int fxVersion;
    int numPrograms;
    int currentProgram;
    char future[124];

    union
    {
        fxProgram programs[1]; // numPrograms programs
        struct
        {
            int size;
            char chunk[1]; // size bytes
        } data;
    } content;
};

static_assert (__builtin_offsetof(fxProgram, content.data.chunk) == 60, "a program's chunk starts at offset 60");
static_assert (__builtin_offsetof(fxBank, content.data.size) == 156, "a bank's chunk size is at offset 156");
static_assert (__builtin_offsetof(fxBank, content.data.chunk) == 160, "a bank's chunk starts at offset 160");
