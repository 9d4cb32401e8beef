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
