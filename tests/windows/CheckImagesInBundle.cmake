# SPDX-License-Identifier: GPL-3.0-or-later

# cmake -DMODULES=<dll;...> -DRESOURCES=<folder> -DIMAGES=<png;...> -P CheckImagesInBundle.cmake
# The images at twice the pixels are files in the VST3 bundle, the same bytes
# as the sources, and no module carries them compiled in: a run of bytes
# from the middle of each image (compressed data, found nowhere else) is in
# none of the DLLs.
foreach (image ${IMAGES})
    get_filename_component (name "${image}" NAME)
    set (shipped "${RESOURCES}/${name}")

    if (NOT EXISTS "${shipped}")
        message (FATAL_ERROR "the bundle lacks ${name}: no ${shipped}")
    endif()

    file (SHA256 "${image}" expected)
    file (SHA256 "${shipped}" actual)

    if (NOT expected STREQUAL actual)
        message (FATAL_ERROR "${shipped} differs from ${image}")
    endif()
endforeach()

foreach (module ${MODULES})
    file (READ "${module}" moduleHex HEX)

    foreach (image ${IMAGES})
        file (SIZE "${image}" size)
        math (EXPR middle "${size} / 2")
        file (READ "${image}" probe OFFSET ${middle} LIMIT 48 HEX)
        string (FIND "${moduleHex}" "${probe}" at)

        if (NOT at EQUAL -1)
            message (FATAL_ERROR "${module} carries ${image} compiled in")
        endif()
    endforeach()

    message (STATUS "${module}: none of the images compiled in")
endforeach()
