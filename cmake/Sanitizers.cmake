# SPDX-License-Identifier: GPL-3.0-or-later

# One sanitizer per build tree; it applies to everything, JUCE included, so
# that instrumented and plain code never mix in one binary.
if (BRISVANTOLUMEN_SANITIZE STREQUAL "address")
    add_compile_options (-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options (-fsanitize=address,undefined)
elseif (BRISVANTOLUMEN_SANITIZE STREQUAL "thread")
    add_compile_options (-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options (-fsanitize=thread)
elseif (NOT BRISVANTOLUMEN_SANITIZE STREQUAL "")
    message (FATAL_ERROR "BRISVANTOLUMEN_SANITIZE must be empty, address or thread")
endif()

# Instrumented JUCE takes minutes per module at -O2 -g; -O1 with line tables
# keeps the reports readable and the 2-core CI run short.
if (NOT BRISVANTOLUMEN_SANITIZE STREQUAL "")
    set (CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG" CACHE STRING "" FORCE)
    set (CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG" CACHE STRING "" FORCE)
endif()
