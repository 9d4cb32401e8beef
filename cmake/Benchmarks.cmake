# SPDX-License-Identifier: GPL-3.0-or-later

find_package (benchmark REQUIRED)

# marovel_add_benchmark (<name> SOURCES <files...> [LIBS <targets...>])
function (marovel_add_benchmark name)
    cmake_parse_arguments (ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable (${name} ${ARG_SOURCES})
    target_link_libraries (${name} PRIVATE ${ARG_LIBS} benchmark::benchmark brisvantolumen_warnings)
endfunction()
