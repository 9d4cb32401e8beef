# SPDX-License-Identifier: GPL-3.0-or-later

# cmake -DMODULE=<path> [-DEXPECTED=<name;name...>] -P CheckExports.cmake
# The module must export the entry points of its format (VSTPluginMain
# unless EXPECTED says otherwise) and nothing else.
if (NOT DEFINED EXPECTED)
    set (EXPECTED VSTPluginMain)
endif()

execute_process (COMMAND nm -D --defined-only "${MODULE}"
                 OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)

if (failed)
    message (FATAL_ERROR "nm could not read ${MODULE}")
endif()

string (REGEX MATCHALL "[^\n]+" lines "${symbols}")
set (exported)

foreach (line IN LISTS lines)
    string (REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
    list (APPEND exported "${name}")
endforeach()

list (SORT exported)
list (SORT EXPECTED)

if (NOT exported STREQUAL EXPECTED)
    message (FATAL_ERROR "${MODULE} exports: ${exported}; expected ${EXPECTED} only")
endif()
