# SPDX-License-Identifier: GPL-3.0-or-later

# Draws the artwork into a scratch folder and compares it with the committed
# PNGs byte for byte, so that a change to the drawing code cannot go out
# without the images it draws.
#
#     cmake -DTOOL=<drawing tool> -DSOURCE=<resources folder> -DSCRATCH=<folder> -P CheckArtwork.cmake
file (REMOVE_RECURSE "${SCRATCH}")
execute_process (COMMAND "${TOOL}" "${SCRATCH}" RESULT_VARIABLE result OUTPUT_QUIET)

if (NOT result EQUAL 0)
    message (FATAL_ERROR "the drawing tool failed (${result})")
endif()

file (GLOB_RECURSE drawn RELATIVE "${SCRATCH}" "${SCRATCH}/*.png")
set (stale "")

foreach (image ${drawn})
    execute_process (COMMAND "${CMAKE_COMMAND}" -E compare_files "${SCRATCH}/${image}" "${SOURCE}/${image}"
                     RESULT_VARIABLE differs)
    if (NOT differs EQUAL 0)
        list (APPEND stale "${image}")
    endif()
endforeach()

if (stale)
    message (FATAL_ERROR "resources/ is out of date for: ${stale}; regenerate with the 'artwork' target")
endif()
