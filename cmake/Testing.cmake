# SPDX-License-Identifier: GPL-3.0-or-later

find_package (GTest REQUIRED)
include (GoogleTest)

# marovel_add_gtest (<name> SOURCES <files...> [LIBS <targets...>] [MAIN | JUCE_GUI_MAIN])
# Without MAIN the executable links gtest_main; with MAIN one of SOURCES
# provides main() (for tests that must initialise JUCE first); with
# JUCE_GUI_MAIN, tests/support/JuceGuiMain.cpp does, with JUCE's GUI side
# initialised (the JUCE comes from LIBS).
function (marovel_add_gtest name)
    cmake_parse_arguments (ARG "MAIN;JUCE_GUI_MAIN" "" "SOURCES;LIBS" ${ARGN})
    if (ARG_JUCE_GUI_MAIN)
        list (APPEND ARG_SOURCES "${PROJECT_SOURCE_DIR}/tests/support/JuceGuiMain.cpp")
        set (ARG_MAIN TRUE)
    endif()
    add_executable (${name} ${ARG_SOURCES})
    target_link_libraries (${name} PRIVATE ${ARG_LIBS} test_support GTest::gtest brisvantolumen_warnings)
    if (NOT ARG_MAIN)
        target_link_libraries (${name} PRIVATE GTest::gtest_main)
    endif()
    gtest_discover_tests (${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300 NO_PRETTY_VALUES
                          PROPERTIES LABELS "${name}")
endfunction()
