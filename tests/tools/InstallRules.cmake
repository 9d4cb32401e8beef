# SPDX-License-Identifier: GPL-3.0-or-later

# Runs the plug-in's install rules into a scratch folder and checks where each
# format lands: ~/.vst, ~/.vst3 and ~/.lv2 without a prefix, <prefix>/lib/vst,
# lib/vst3 and lib/lv2 with one, each under DESTDIR, and nothing else; and,
# where the tree builds it (STANDALONE), the standalone app with its desktop
# entry and icon under ~/.local or the prefix.
#   cmake -DBUILD_DIR=... -DSCRATCH=... [-DSTANDALONE=1] -P InstallRules.cmake
load_cache ("${BUILD_DIR}" READ_WITH_PREFIX configured_
            CMAKE_INSTALL_PREFIX BRISVANTOLUMEN_UNCHOSEN_PREFIX
            BRISVANTOLUMEN_VST_DIR BRISVANTOLUMEN_VST3_DIR BRISVANTOLUMEN_LV2_DIR)
set (PREFIX "${configured_CMAKE_INSTALL_PREFIX}")
set (UNCHOSEN_PREFIX "${configured_BRISVANTOLUMEN_UNCHOSEN_PREFIX}")

# Each component: the folder name and what it installs there.
set (components vst vst3 lv2)
set (vst_files Brisvantolumen.so)
set (vst3_files Brisvantolumen.vst3/Contents/x86_64-linux/Brisvantolumen.so)
set (lv2_files Brisvantolumen.lv2/manifest.ttl
               Brisvantolumen.lv2/Brisvantolumen.ttl Brisvantolumen.lv2/Brisvantolumen.so)

set (standalone_files bin/brisvantolumen share/applications/brisvantolumen.desktop
                     share/icons/hicolor/256x256/apps/brisvantolumen.png)

file (REMOVE_RECURSE "${SCRATCH}")
file (MAKE_DIRECTORY "${SCRATCH}/home")

# install_into (<component> <expected folder> [install arguments...])
function (install_into component expected)
    execute_process (
        COMMAND "${CMAKE_COMMAND}" -E env "HOME=${SCRATCH}/home" "DESTDIR=${SCRATCH}/dest"
                "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component ${component} ${ARGN}
        RESULT_VARIABLE status
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)

    if (NOT status EQUAL 0)
        message (FATAL_ERROR "cmake --install --component ${component} ${ARGN} failed: ${output}")
    endif()

    set (wanted)

    foreach (file IN LISTS ${component}_files)
        list (APPEND wanted "${expected}/${file}")
    endforeach()

    file (GLOB_RECURSE installed LIST_DIRECTORIES false "${SCRATCH}/dest/*")
    list (TRANSFORM installed REPLACE "^${SCRATCH}/dest" "")
    list (SORT installed)
    list (SORT wanted)

    if (NOT installed STREQUAL wanted)
        message (FATAL_ERROR "cmake --install --component ${component} ${ARGN}:\n"
                             "  installed ${installed}\n  wanted    ${wanted}\n${output}")
    endif()

    # The desktop entry starts the program where it was installed.
    if (component STREQUAL "standalone")
        file (STRINGS "${SCRATCH}/dest${expected}/share/applications/brisvantolumen.desktop" exec REGEX "^Exec=")
        if (NOT exec STREQUAL "Exec=${expected}/bin/brisvantolumen")
            message (FATAL_ERROR "the desktop entry says ${exec}, not Exec=${expected}/bin/brisvantolumen")
        endif()
    endif()

    file (REMOVE_RECURSE "${SCRATCH}/dest")
endfunction()

foreach (component IN LISTS components)
    string (TOUPPER "${component}" upper)
    set (chosen "${configured_BRISVANTOLUMEN_${upper}_DIR}")

    if (NOT chosen STREQUAL "")
        install_into (${component} "${chosen}")
        install_into (${component} "${chosen}" --prefix /opt/hosts)
    else()
        if (PREFIX STREQUAL UNCHOSEN_PREFIX)
            install_into (${component} "${SCRATCH}/home/.${component}")
        else()
            install_into (${component} "${PREFIX}/lib/${component}")
        endif()

        install_into (${component} "/opt/hosts/lib/${component}" --prefix /opt/hosts)
    endif()
endforeach()

if (STANDALONE)
    if (PREFIX STREQUAL UNCHOSEN_PREFIX)
        install_into (standalone "${SCRATCH}/home/.local")
    else()
        install_into (standalone "${PREFIX}")
    endif()

    install_into (standalone "/opt/hosts" --prefix /opt/hosts)
endif()

file (REMOVE_RECURSE "${SCRATCH}")
