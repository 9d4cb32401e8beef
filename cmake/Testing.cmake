# SPDX-License-Identifier: GPL-3.0-or-later

find_package (GTest REQUIRED)
include (GoogleTest)

# marovel_add_gtest (<name> SOURCES <files...> [LIBS <targets...>] [MAIN])
# Without MAIN the executable links gtest_main; with MAIN one of SOURCES
# provides main() (for tests that must initialise JUCE first).
function (marovel_add_gtest name)
    cmake_parse_arguments (ARG "MAIN" "" "SOURCES;LIBS" ${ARGN})
    add_executable (${name} ${ARG_SOURCES})
    target_link_libraries (${name} PRIVATE ${ARG_LIBS} test_support GTest::gtest brisvantolumen_warnings)
    if (NOT ARG_MAIN)
        target_link_libraries (${name} PRIVATE GTest::gtest_main)
    endif()
    gtest_discover_tests (${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                          PROPERTIES LABELS "${name}")
endfunction()
