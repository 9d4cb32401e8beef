# SPDX-License-Identifier: GPL-3.0-or-later

# Renders the grid of module_render through the Linux module and through
# Brisvantolumen.dll (under Wine) and fails on the first setting whose output
# bits differ.
foreach (var LINUX_RENDER LINUX_MODULE WINDOWS_RUN WINDOWS_RENDER WINDOWS_MODULE OUTPUT_DIR)
    if (NOT ${var})
        message (FATAL_ERROR "${var} is not set")
    endif()
endforeach()

execute_process (COMMAND "${LINUX_RENDER}" "${LINUX_MODULE}" "${OUTPUT_DIR}/render-linux.raw"
                 OUTPUT_FILE "${OUTPUT_DIR}/render-linux.txt" RESULT_VARIABLE linuxResult)
execute_process (COMMAND ${WINDOWS_RUN} "${WINDOWS_RENDER}" "${WINDOWS_MODULE}" "${OUTPUT_DIR}/render-windows.raw"
                 OUTPUT_FILE "${OUTPUT_DIR}/render-windows.txt" RESULT_VARIABLE windowsResult)

if (NOT linuxResult EQUAL 0 OR NOT windowsResult EQUAL 0)
    message (FATAL_ERROR "render failed: Linux ${linuxResult}, Windows ${windowsResult}")
endif()

file (STRINGS "${OUTPUT_DIR}/render-linux.txt" linuxLines)
file (STRINGS "${OUTPUT_DIR}/render-windows.txt" windowsLines)
list (TRANSFORM windowsLines REPLACE "\r$" "")   # Windows' text-mode stdout
list (LENGTH linuxLines count)
list (LENGTH windowsLines windowsCount)

if (count EQUAL 0 OR NOT count EQUAL windowsCount)
    message (FATAL_ERROR "settings rendered: Linux ${count}, Windows ${windowsCount}")
endif()

set (differing 0)
math (EXPR last "${count} - 1")
foreach (i RANGE ${last})
    list (GET linuxLines ${i} linuxLine)
    list (GET windowsLines ${i} windowsLine)
    if (NOT linuxLine STREQUAL windowsLine)
        math (EXPR differing "${differing} + 1")
        if (differing LESS_EQUAL 5)
            message ("Linux:   ${linuxLine}\nWindows: ${windowsLine}")
        endif()
    endif()
endforeach()

if (differing GREATER 0)
    message (FATAL_ERROR "${differing} of ${count} settings differ (raw samples in ${OUTPUT_DIR}/render-*.raw)")
endif()

message ("${count} settings, every output bit the same on Linux and Windows")
