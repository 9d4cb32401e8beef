# SPDX-License-Identifier: GPL-3.0-or-later

find_package (GTest REQUIRED)
include (GoogleTest)

# Runs besides the build's own full one, each the one place that says which
# test executables it takes: tsan (the ThreadSanitizer variant), wine (the
# Windows module's tests under Wine) and wine_editor (those of them that need
# an X server). Each run is a target, <run>_tests, that builds its
# executables, and <build>/<run>_tests.txt holds the CTest label pattern
# that selects their tests (./run and tools/windows/test-dll read it).
set (marovel_test_runs tsan wine wine_editor)

foreach (run IN LISTS marovel_test_runs)
    add_custom_target (${run}_tests)
endforeach()

# marovel_add_to_test_run (<run> <label> [<targets...>]): the tests labelled
# <label> run in <run>, which builds <targets>.
function (marovel_add_to_test_run run label)
    if (NOT run IN_LIST marovel_test_runs)
        message (FATAL_ERROR "unknown test run ${run} (runs: ${marovel_test_runs})")
    endif()

    set_property (GLOBAL APPEND PROPERTY marovel_${run}_labels ${label})

    if (ARGN)
        add_dependencies (${run}_tests ${ARGN})
    endif()
endfunction()

function (marovel_write_test_runs)
    foreach (run IN LISTS marovel_test_runs)
        get_property (labels GLOBAL PROPERTY marovel_${run}_labels)
        list (JOIN labels "|" pattern)
        file (WRITE "${CMAKE_BINARY_DIR}/${run}_tests.txt" "^(${pattern})$\n")
    endforeach()
endfunction()

cmake_language (DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL marovel_write_test_runs)

# marovel_add_gtest (<name> SOURCES <files...> [LIBS <targets...>] [MAIN] [RUNS <runs...>])
# Without MAIN the executable links gtest_main; with MAIN one of SOURCES
# provides main() (for tests that must initialise JUCE first). RUNS: the test
# runs above that take it too. Its tests carry the label <name>.
function (marovel_add_gtest name)
    cmake_parse_arguments (ARG "MAIN" "" "SOURCES;LIBS;RUNS" ${ARGN})
    add_executable (${name} ${ARG_SOURCES})
    target_link_libraries (${name} PRIVATE ${ARG_LIBS} test_support GTest::gtest brisvantolumen_warnings)
    if (NOT ARG_MAIN)
        target_link_libraries (${name} PRIVATE GTest::gtest_main)
    endif()
    gtest_discover_tests (${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                          PROPERTIES LABELS "${name}")

    foreach (run IN LISTS ARG_RUNS)
        marovel_add_to_test_run (${run} ${name} ${name})
    endforeach()
endfunction()
