# SPDX-License-Identifier: GPL-3.0-or-later

# A program links the plug-in's copy of JUCE (brisvantolumen_juce) or the
# hosting one (marovel_format_host), never both: the two are the same
# classes compiled in two configurations, and one program holding both
# would bind each name to whichever the linker meets first.
# brisvantolumen_check_one_juce_per_program() runs once every target exists
# and stops the configure step at the first program that reaches both.

# The targets that a target's links reach, itself excluded.
function (brisvantolumen_reached_targets target out)
    set (reached)
    set (pending ${target})

    while (pending)
        list (POP_FRONT pending current)
        get_target_property (type ${current} TYPE)
        set (links)

        if (current STREQUAL target AND NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property (links ${current} LINK_LIBRARIES)
        endif()

        get_target_property (interface ${current} INTERFACE_LINK_LIBRARIES)
        foreach (list links interface)
            if (NOT ${list})
                set (${list})
            endif()
        endforeach()

        foreach (item IN LISTS links interface)
            # A static library's private links show as $<LINK_ONLY:...>.
            string (REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")

            if (NOT TARGET "${item}")
                continue()
            endif()

            get_target_property (aliased "${item}" ALIASED_TARGET)
            if (aliased)
                set (item "${aliased}")
            endif()

            if (NOT item IN_LIST reached)
                list (APPEND reached "${item}")
                list (APPEND pending "${item}")
            endif()
        endforeach()
    endwhile()

    set (${out} "${reached}" PARENT_SCOPE)
endfunction()

function (brisvantolumen_targets_below directory out)
    get_property (targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property (subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)

    foreach (subdirectory IN LISTS subdirectories)
        brisvantolumen_targets_below ("${subdirectory}" more)
        list (APPEND targets ${more})
    endforeach()

    set (${out} "${targets}" PARENT_SCOPE)
endfunction()

function (brisvantolumen_check_one_juce_per_program)
    if (NOT TARGET brisvantolumen_juce OR NOT TARGET marovel_format_host)
        return()
    endif()

    brisvantolumen_targets_below ("${PROJECT_SOURCE_DIR}" targets)

    foreach (target IN LISTS targets)
        get_target_property (type ${target} TYPE)

        if (type STREQUAL "EXECUTABLE" OR type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "SHARED_LIBRARY")
            brisvantolumen_reached_targets (${target} reached)

            if ("brisvantolumen_juce" IN_LIST reached AND "marovel_format_host" IN_LIST reached)
                message (FATAL_ERROR "${target} links both brisvantolumen_juce and marovel_format_host: "
                                     "a program links one copy of JUCE")
            endif()
        endif()
    endforeach()
endfunction()
