# SPDX-License-Identifier: GPL-3.0-or-later

# One Ardour session test, run by CTest (see CMakeLists.txt): records a test
# signal through the plug-in in a headless Ardour, saves at once, reopens,
# checks the settings and compares Ardour's bounce with the render tool's.
# With FIXTURE (a session folder, FIXTURE_SOURCE the name of its region's
# sources, FIXTURE_FRAMES their length) it opens that session instead.
# Everything Ardour writes stays under WORK_DIR: its configuration, its
# caches, its home and the plug-in path, which holds only the plug-in.
foreach (var ARDOUR_LUA SESSION_SCRIPT WORK_DIR TYPE PLUGIN BUNDLE SETTINGS RENDER_TOOL RENDER_MODULE)
    if (NOT DEFINED ${var})
        message (FATAL_ERROR "${var} is not set")
    endif()
endforeach()

if (NOT EXISTS "${ARDOUR_LUA}")
    message ("ardour7-lua is not installed (Debian package ardour): Ardour session test skipped")
    return()
endif()

file (REMOVE_RECURSE "${WORK_DIR}")
file (MAKE_DIRECTORY "${WORK_DIR}/config/ardour7" "${WORK_DIR}/cache" "${WORK_DIR}/home" "${WORK_DIR}/plugins")
# The Dummy backend is hidden unless asked for.
file (WRITE "${WORK_DIR}/config/ardour7/config"
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n"
      "    <Option name=\"hide-dummy-backend\" value=\"0\"/>\n  </Config>\n</Ardour>\n")
file (COPY "${BUNDLE}" DESTINATION "${WORK_DIR}/plugins")
get_filename_component (bundleName "${BUNDLE}" NAME)

# The test gives Ardour folders of its own (marovel_isolate_ardour_test);
# never run it against the user's configuration.
foreach (variable XDG_CONFIG_HOME XDG_CACHE_HOME HOME LXVST_PATH VST3_PATH LV2_PATH)
    string (FIND "$ENV{${variable}}" "${WORK_DIR}/" at)
    if (NOT at EQUAL 0)
        message (FATAL_ERROR "${variable} must lie under ${WORK_DIR}, not \"$ENV{${variable}}\"")
    endif()
endforeach()

function (run step)
    execute_process (COMMAND "${CMAKE_COMMAND}" -E env ${ARGN}
                     RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string (REGEX MATCH "FAIL[^\n]*" failure "${output}")
    if (NOT result EQUAL 0 OR failure)
        message (FATAL_ERROR "${step} failed (${result}): ${failure}\n${output}")
    endif()
    string (REGEX MATCH "ok:[^\n]*" success "${output}")
    message ("${step}: done ${success}")
endfunction()

# Ardour reads VST2 and VST3 modules only from its scan cache.
if (SCANNER)
    run ("scan" "LD_LIBRARY_PATH=${ARDOUR_LIBRARY_DIR}" "${SCANNER}" "${WORK_DIR}/plugins/${bundleName}")
endif()

if (DEFINED FIXTURE AND NOT FIXTURE STREQUAL "")
    # A session saved elsewhere, without its recording: the region's two
    # sources are made here, the length the session gives them. With RAMP
# ("Name=FROM:TO" in Ardour's values) the check also plays an automation lane
# and compares it with RAMP_RENDER_SETTINGS' render, within RAMP_DECIBELS
# (two bounds: over the whole bounce, and past its first chunk).
    find_program (SOX sox REQUIRED)
    file (COPY "${FIXTURE}/" DESTINATION "${WORK_DIR}/session")
    set (audio "${WORK_DIR}/session/interchange/session/audiofiles")
    file (MAKE_DIRECTORY "${audio}")
    foreach (side L R)
        run ("source ${side}" "${SOX}" -n -r 48000 -c 1 -b 32 -e floating-point "${audio}/${FIXTURE_SOURCE}%${side}.wav"
             synth ${FIXTURE_FRAMES}s pinknoise vol 0.5)
    endforeach()
    run ("input" "${SOX}" -M "${audio}/${FIXTURE_SOURCE}%L.wav" "${audio}/${FIXTURE_SOURCE}%R.wav" "${WORK_DIR}/input.wav")
else()
    run ("record, set, save at once" "${ARDOUR_LUA}" "${SESSION_SCRIPT}" record "${WORK_DIR}/session" ${TYPE} "${PLUGIN}"
         "${WORK_DIR}/input.wav" ${SETTINGS})
endif()
run ("reference render" "${RENDER_TOOL}" --quiet --force --module "${RENDER_MODULE}" ${RENDER_SETTINGS}
     "${WORK_DIR}/input.wav" "${WORK_DIR}/reference.wav")
set (rampArguments)
if (DEFINED RAMP AND NOT RAMP STREQUAL "")
    # A bounce hands the plug-in its automation once per chunk of this many
    # frames; the reference ramps in blocks of the same length.
    set (bounceChunk 8192)
    run ("automated reference render" "${RENDER_TOOL}" --quiet --force --block-size ${bounceChunk} ${RAMP_RENDER_SETTINGS}
         "${WORK_DIR}/input.wav" "${WORK_DIR}/ramp-reference.wav")
    # ardour7-lua takes "-80" for an option of its own: the script gets 80.
    set (below)
    foreach (decibels IN LISTS RAMP_DECIBELS)
        if (NOT decibels MATCHES "^-([0-9.]+)$")
            message (FATAL_ERROR "RAMP_DECIBELS are below 0 dB, not \"${decibels}\"")
        endif()
        list (APPEND below ${CMAKE_MATCH_1})
    endforeach()
    list (LENGTH below count)
    if (NOT count EQUAL 2)
        message (FATAL_ERROR "RAMP_DECIBELS takes two bounds, not \"${RAMP_DECIBELS}\"")
    endif()
    set (rampArguments ramp "${RAMP}" "${WORK_DIR}/ramp-reference.wav" ${below} ${bounceChunk})
endif()
run ("reopen, check, bounce" "${ARDOUR_LUA}" "${SESSION_SCRIPT}" check "${WORK_DIR}/session" ${TYPE} "${PLUGIN}"
     "${WORK_DIR}/reference.wav" ${SETTINGS} ${rampArguments})
