# Runs the module's install rules into a scratch folder and checks where
# Brisvantolumen.so lands: ~/.vst without a prefix, <prefix>/lib/vst with one,
# each under DESTDIR.
#   cmake -DBUILD_DIR=... -DSCRATCH=... -P InstallRules.cmake
load_cache ("${BUILD_DIR}" READ_WITH_PREFIX configured_
            CMAKE_INSTALL_PREFIX BRISVANTOLUMEN_UNCHOSEN_PREFIX BRISVANTOLUMEN_VST_DIR)
set (PREFIX "${configured_CMAKE_INSTALL_PREFIX}")
set (UNCHOSEN_PREFIX "${configured_BRISVANTOLUMEN_UNCHOSEN_PREFIX}")
set (VST_DIR "${configured_BRISVANTOLUMEN_VST_DIR}")

file (REMOVE_RECURSE "${SCRATCH}")
file (MAKE_DIRECTORY "${SCRATCH}/home")

function (install_into expected)
    execute_process (
        COMMAND "${CMAKE_COMMAND}" -E env "HOME=${SCRATCH}/home" "DESTDIR=${SCRATCH}/dest"
                "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component vst ${ARGN}
        RESULT_VARIABLE status
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)

    if (NOT status EQUAL 0)
        message (FATAL_ERROR "cmake --install ${ARGN} failed: ${output}")
    endif()

    if (NOT EXISTS "${SCRATCH}/dest${expected}/Brisvantolumen.so")
        message (FATAL_ERROR "cmake --install ${ARGN} did not put Brisvantolumen.so into ${expected}: ${output}")
    endif()

    file (GLOB_RECURSE installed RELATIVE "${SCRATCH}/dest" "${SCRATCH}/dest/*")
    list (LENGTH installed count)

    if (NOT count EQUAL 1)
        message (FATAL_ERROR "cmake --install ${ARGN} installed more than the module: ${installed}")
    endif()

    file (REMOVE_RECURSE "${SCRATCH}/dest")
endfunction()

if (NOT VST_DIR STREQUAL "")
    install_into ("${VST_DIR}")
    install_into ("${VST_DIR}" --prefix /opt/hosts)
else()
    if (PREFIX STREQUAL UNCHOSEN_PREFIX)
        install_into ("${SCRATCH}/home/.vst")
    else()
        install_into ("${PREFIX}/lib/vst")
    endif()

    install_into ("/opt/hosts/lib/vst" --prefix /opt/hosts)
endif()
file (REMOVE_RECURSE "${SCRATCH}")
