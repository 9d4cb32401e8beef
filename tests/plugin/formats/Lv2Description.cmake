# SPDX-License-Identifier: GPL-3.0-or-later

# What LV2's own tools read from the bundle as it is built:
#   lv2ls lists the plug-in; lv2info gives its name, maker, class and audio
#   ports; its four parameters (patch properties) carry their names, ranges
#   and defaults; lv2_validate finds nothing but the findings in the TTL that
#   JUCE 7.0.5 writes, which no host here misreads.
#   cmake -DBUNDLE=<Brisvantolumen.lv2> -DURI=<plug-in URI> -P Lv2Description.cmake
get_filename_component (bundle_parent "${BUNDLE}" DIRECTORY)
# LV2's own vocabulary bundles in /usr/lib/lv2 name the plug-in classes and port types.
set (ENV{LV2_PATH} "${bundle_parent}:/usr/lib/lv2")

function (run output)
    execute_process (COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)

    if (NOT status EQUAL 0)
        message (FATAL_ERROR "${ARGN} failed (${status}): ${out}${err}")
    endif()

    set (${output} "${out}${err}" PARENT_SCOPE)
endfunction()

set (failures "")

function (expect text pattern what)
    if (NOT text MATCHES "${pattern}")
        set (failures "${failures}\n  ${what}: no match for ${pattern}" PARENT_SCOPE)
    endif()
endfunction()

# ---- lv2ls ---------------------------------------------------------------------
run (listed lv2ls)
string (REGEX MATCHALL "[^\n]+" listed_lines "${listed}")
list (FILTER listed_lines INCLUDE REGEX "^${URI}$")
list (LENGTH listed_lines count)

if (NOT count EQUAL 1)
    string (APPEND failures "\n  lv2ls lists ${URI} ${count} times")
endif()

# ---- lv2info -------------------------------------------------------------------
run (info lv2info "${URI}")
expect ("${info}" "\n[\t ]*Name: +Brisvantolumen\n" "name")
expect ("${info}" "\n[\t ]*Class: +Filter Plugin\n" "class")
expect ("${info}" "\n[\t ]*Author: +Marovel Audio\n" "maker")
expect ("${info}" "\n[\t ]*Binary: +[^\n]*/Brisvantolumen.lv2/Brisvantolumen.so\n" "binary")

set (ports
    "0 InputPort audio_in_1 left"
    "1 InputPort audio_in_2 right"
    "2 OutputPort audio_out_1 left"
    "3 OutputPort audio_out_2 right")

foreach (port IN LISTS ports)
    string (REPLACE " " ";" fields "${port}")
    list (GET fields 0 index)
    list (GET fields 1 direction)
    list (GET fields 2 symbol)
    list (GET fields 3 side)
    # One port's block: up to the next blank line.
    string (REGEX MATCH "Port ${index}:\n([^\n]+\n)+" block "${info}")
    expect ("${block}" "lv2core#AudioPort" "port ${index} is audio")
    expect ("${block}" "lv2core#${direction}" "port ${index} direction")
    expect ("${block}" "Symbol: +${symbol}\n" "port ${index} symbol")
    expect ("${block}" "port-groups#${side}\n" "port ${index} channel")
endforeach()

# No MIDI, no other audio port.
string (REGEX MATCHALL "lv2core#AudioPort" audio_ports "${info}")
list (LENGTH audio_ports audio_port_count)
if (NOT audio_port_count EQUAL 4)
    string (APPEND failures "\n  ${audio_port_count} audio ports, not 4")
endif()
if (info MATCHES "midi#MidiEvent")
    string (APPEND failures "\n  a MIDI port")
endif()

# The plug-in's description as lilv assembles it names the four parameters
# writable; sordi reads their names, ranges and defaults (normalized).
set (description "${CMAKE_CURRENT_BINARY_DIR}/lv2info-description.ttl")
file (REMOVE "${description}")
run (ignored lv2info -p "${description}" "${URI}")
file (READ "${description}" described)
run (triples sordi "${BUNDLE}/dsp.ttl")

set (parameters
    "Frequency Frequency 0"
    "Resonance Resonance 0.68482"
    "ValleySize Valley.Size 0"
    "Version Version 0")

foreach (parameter IN LISTS parameters)
    string (REPLACE " " ";" fields "${parameter}")
    list (GET fields 0 id)
    list (GET fields 1 label)
    list (GET fields 2 default)
    set (subject "<${URI}:${id}>")
    expect ("${described}" "patch#writable>[^;]*${URI}:${id}>" "${id} writable")
    expect ("${triples}" "${subject} <http://www.w3.org/2000/01/rdf-schema#label> \"${label}\"" "${id} label")
    expect ("${triples}" "${subject} <http://lv2plug.in/ns/lv2core#minimum> \"0(\\.0)?\"" "${id} minimum")
    expect ("${triples}" "${subject} <http://lv2plug.in/ns/lv2core#maximum> \"1(\\.0)?\"" "${id} maximum")
    expect ("${triples}" "${subject} <http://lv2plug.in/ns/lv2core#default> \"${default}(\\.0)?\"" "${id} default")
endforeach()

# ---- lv2_validate --------------------------------------------------------------
# Every finding names a subject, a predicate and an object on the lines after
# it. JUCE's own: doap:maintainer and doap:release on the plug-in (lv2_validate
# wants a doap:Project), ui:noUserResize as extension data and
# opts:interface as a feature of the UI. Hosts ignore all four.
file (GLOB ttl_files "${BUNDLE}/*.ttl")
execute_process (COMMAND lv2_validate ${ttl_files} OUTPUT_VARIABLE out ERROR_VARIABLE err)
set (validation "${out}${err}")
string (REGEX MATCHALL "(error|warning): [^\n]*\n(\n|[ \t]+[^\n]*\n)+" findings "${validation}")

set (known
    "usefulinc.com/ns/doap#maintainer"
    "usefulinc.com/ns/doap#release"
    "extensions/ui#noUserResize"
    "ext/options#interface")

foreach (finding IN LISTS findings)
    set (is_known FALSE)

    foreach (pattern IN LISTS known)
        string (FIND "${finding}" "${pattern}" at)

        if (NOT at EQUAL -1)
            set (is_known TRUE)
        endif()
    endforeach()

    if (NOT is_known)
        string (APPEND failures "\n  lv2_validate: ${finding}")
    endif()
endforeach()

if (NOT validation MATCHES "Found [0-9]+ errors? among")
    string (APPEND failures "\n  lv2_validate did not run: ${validation}")
endif()

if (NOT failures STREQUAL "")
    message (FATAL_ERROR "The LV2 bundle ${BUNDLE}:${failures}")
endif()
