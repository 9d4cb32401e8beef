# SPDX-License-Identifier: GPL-3.0-or-later

# cmake -DMODULE=<path> -DSCALING=<path> -DSTRIP=<strip> -DSCRATCH=<folder> -DIMAGES=<png;...> -P CheckImagesLeftOut.cmake
# The module that never scales its editor leaves out the images at twice the
# pixels: stripped, it is smaller than a module that scales by more than
# half their bytes (the two differ by little else).
set (sizes "")

foreach (module "${MODULE}" "${SCALING}")
    execute_process (COMMAND "${STRIP}" -o "${SCRATCH}/stripped" "${module}" RESULT_VARIABLE failed)

    if (failed)
        message (FATAL_ERROR "${STRIP} could not strip ${module}")
    endif()

    file (SIZE "${SCRATCH}/stripped" size)
    list (APPEND sizes ${size})
endforeach()

file (REMOVE "${SCRATCH}/stripped")
list (GET sizes 0 moduleSize)
list (GET sizes 1 scalingSize)

set (imageBytes 0)

foreach (image ${IMAGES})
    file (SIZE "${image}" size)
    math (EXPR imageBytes "${imageBytes} + ${size}")
endforeach()

math (EXPR difference "${scalingSize} - ${moduleSize}")
math (EXPR least "${imageBytes} / 2")
message (STATUS "${MODULE}: ${moduleSize} bytes stripped, ${difference} less than ${SCALING}; the images: ${imageBytes}")

if (difference LESS least)
    message (FATAL_ERROR "${MODULE} seems to carry the images at twice the pixels: only ${difference} bytes smaller than ${SCALING}")
endif()
