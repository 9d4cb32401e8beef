# SPDX-License-Identifier: GPL-3.0-or-later

option (BRISVANTOLUMEN_WARNINGS_AS_ERRORS "Fail the build on any compiler warning (./run builds the default variant so)" OFF)

# One warning set for g++ and clang++, for the project's own targets and for
# the JUCE they compile (JUCE's recommended sets differ between the two, so
# code that builds clean with one would warn with the other). clang spells
# g++'s -Wshadow as -Wshadow-all: its own -Wshadow leaves out members and
# lambda captures, which g++ checks.
add_library (brisvantolumen_warnings INTERFACE)
target_compile_options (brisvantolumen_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wstrict-aliasing -Wuninitialized -Wunused-parameter
    -Wsign-compare -Wsign-conversion -Wunreachable-code -Wcast-align -Wswitch-enum
    -Wredundant-decls -Wno-implicit-fallthrough -Wno-ignored-qualifiers
    $<IF:$<CXX_COMPILER_ID:Clang>,-Wshadow-all,-Wshadow>
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized -Wno-strict-overflow>
    $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant>
    $<$<BOOL:${BRISVANTOLUMEN_WARNINGS_AS_ERRORS}>:-Werror>)

# The filter must give the same bits on every machine: no fused multiply-add.
add_library (brisvantolumen_fp_strict INTERFACE)
target_compile_options (brisvantolumen_fp_strict INTERFACE -ffp-contract=off)
