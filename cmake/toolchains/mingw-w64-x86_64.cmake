# SPDX-License-Identifier: GPL-3.0-or-later

# Cross build for 64-bit Windows with Debian's mingw-w64, posix thread model
# (JUCE 7 needs std::mutex and std::thread, which the win32 model lacks).
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake

set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (MINGW_TRIPLET x86_64-w64-mingw32)
set (CMAKE_C_COMPILER   ${MINGW_TRIPLET}-gcc-posix)
set (CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set (CMAKE_RC_COMPILER  ${MINGW_TRIPLET}-windres)
set (CMAKE_AR           /usr/bin/${MINGW_TRIPLET}-ar CACHE FILEPATH "")
set (CMAKE_RANLIB       /usr/bin/${MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# Third-party libraries built for mingw (tools/windows/build-deps) sit
# beside the system's mingw root.
set (BRISVANTOLUMEN_WIN_DEPS "${CMAKE_CURRENT_LIST_DIR}/../../build-win-deps/prefix" CACHE PATH
     "Prefix of the static third-party libraries built for mingw")
get_filename_component (BRISVANTOLUMEN_WIN_DEPS "${BRISVANTOLUMEN_WIN_DEPS}" ABSOLUTE)

set (CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET} "${BRISVANTOLUMEN_WIN_DEPS}")
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# JUCE's CMake package lives on the build machine and brings its Linux
# juceaide as a ready tool; it is used as is.
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

if (NOT JUCE_DIR)
    set (JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "JUCE's CMake package")
endif()

# Wine runs the test programs (and gtest_discover_tests' listing run), in a
# prefix inside the build folder.
get_filename_component (brisvantolumen_wine_run "${CMAKE_CURRENT_LIST_DIR}/../../tools/windows/wine-run" ABSOLUTE)
set (CMAKE_CROSSCOMPILING_EMULATOR "${brisvantolumen_wine_run};${CMAKE_BINARY_DIR}/wineprefix")

# Only Windows system DLLs at run time: the C and C++ runtimes and
# winpthreads go into every binary.
set (CMAKE_EXE_LINKER_FLAGS_INIT    "-static -static-libgcc -static-libstdc++")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
