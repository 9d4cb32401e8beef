# cmake -DMODULE=<path> -P CheckExports.cmake
# The module must export VSTPluginMain and nothing else.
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

if (NOT exported STREQUAL "VSTPluginMain")
    message (FATAL_ERROR "${MODULE} exports: ${exported}; expected VSTPluginMain only")
endif()
