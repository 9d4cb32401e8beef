# SPDX-License-Identifier: GPL-3.0-or-later

# What LV2's own tools read from the bundle as it is built:
#   lv2ls lists the plug-in; lv2info gives its name, maker (no file:// URI
#   for it), class, audio ports and one control port per host-visible
#   parameter with its range and default in the parameter's own units, and
#   the units and log scales sordi reads from the description; lv2_validate
#   finds nothing.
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
expect ("${info}" "\n[\t ]*Author Homepage: +https://marovel.audio/\n" "maker's homepage")
expect ("${info}" "\n[\t ]*Binary: +[^\n]*/Brisvantolumen.lv2/Brisvantolumen.so\n" "binary")
expect ("${info}" "\n[\t ]*Has latency: +no\n" "no latency")

if (info MATCHES "Author[^\n]*file:")
    string (APPEND failures "\n  a file URI for the maker")
endif()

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

# The control ports: index, symbol, name, minimum, maximum, default as lv2info
# prints them, and the unit and log scale in the description.
run (triples sordi "${BUNDLE}/Brisvantolumen.ttl")
set (controls
    "4 Frequency Frequency 400.000000 1400.000000 400.000000 hz logarithmic"
    "5 Resonance Resonance 0.100000 1.414214 1.000000 - -"
    "6 ValleySize Valley.Size 0.000000 19999.98[0-9]+ 0.000000 hz -")

foreach (control IN LISTS controls)
    string (REPLACE " " ";" fields "${control}")
    list (GET fields 0 index)
    list (GET fields 1 symbol)
    list (GET fields 2 name)
    list (GET fields 3 minimum)
    list (GET fields 4 maximum)
    list (GET fields 5 default)
    list (GET fields 6 unit)
    list (GET fields 7 scale)
    string (REGEX MATCH "Port ${index}:\n([^\n]+\n)+" block "${info}")
    expect ("${block}" "lv2core#ControlPort" "port ${index} is a control")
    expect ("${block}" "lv2core#InputPort" "port ${index} is an input")
    expect ("${block}" "Symbol: +${symbol}\n" "port ${index} symbol")
    expect ("${block}" "Name: +${name}\n" "port ${index} name")
    expect ("${block}" "Minimum: +${minimum}\n" "port ${index} minimum")
    expect ("${block}" "Maximum: +${maximum}\n" "port ${index} maximum")
    expect ("${block}" "Default: +${default}\n" "port ${index} default")

    # sordi writes one triple a line; a port is a blank node named by its index.
    string (REGEX MATCH "(_:[A-Za-z0-9]+) <http://lv2plug.in/ns/lv2core#index> \"${index}\"" index_line "${triples}")
    set (node "${CMAKE_MATCH_1}")
    string (REGEX MATCHALL "${node} [^\n]*" node_lines "${triples}")
    string (JOIN "\n" node_triples ${node_lines})

    if (unit STREQUAL "-")
        if (node_triples MATCHES "units#unit")
            string (APPEND failures "\n  port ${index} has a unit")
        endif()
    else()
        expect ("${node_triples}" "units#unit> <http://lv2plug.in/ns/extensions/units#${unit}>" "port ${index} unit")
    endif()

    if (scale STREQUAL "-")
        if (node_triples MATCHES "logarithmic")
            string (APPEND failures "\n  port ${index} on a log scale")
        endif()
    else()
        expect ("${node_triples}" "portProperty> <http://lv2plug.in/ns/ext/port-props#${scale}>" "port ${index} scale")
    endif()
endforeach()

# Nothing but the three controls and the audio.
string (REGEX MATCHALL "lv2core#ControlPort" control_ports "${info}")
list (LENGTH control_ports control_port_count)
if (NOT control_port_count EQUAL 3)
    string (APPEND failures "\n  ${control_port_count} control ports, not 3")
endif()

# ---- lv2_validate --------------------------------------------------------------
file (GLOB ttl_files "${BUNDLE}/*.ttl")
execute_process (COMMAND lv2_validate ${ttl_files} OUTPUT_VARIABLE out ERROR_VARIABLE err)
set (validation "${out}${err}")
string (REGEX MATCHALL "(error|warning): [^\n]*\n(\n|[ \t]+[^\n]*\n)+" findings "${validation}")

foreach (finding IN LISTS findings)
    string (APPEND failures "\n  lv2_validate: ${finding}")
endforeach()

if (NOT validation MATCHES "Found [0-9]+ errors? among")
    string (APPEND failures "\n  lv2_validate did not run: ${validation}")
endif()

if (NOT failures STREQUAL "")
    message (FATAL_ERROR "The LV2 bundle ${BUNDLE}:${failures}")
endif()
