# SPDX-License-Identifier: GPL-3.0-or-later

# The plug-in module on 64-bit Windows (mingw-w64 cross build): included from
# plugin/CMakeLists.txt once the module's targets exist.
#
# What differs from the Linux module: Brisvantolumen.dll with a version
# resource and a .def file that exports VSTPluginMain only; libpng,
# libjpeg-turbo and zlib linked statically (Debian's JUCE uses the system's
# copies, and mingw has only the ones that tools/windows/build-deps builds).

enable_language (RC)

set (brisvantolumen_win_dir "${PROJECT_SOURCE_DIR}/plugin/windows")

if (NOT BRISVANTOLUMEN_WIN_DEPS OR NOT EXISTS "${BRISVANTOLUMEN_WIN_DEPS}/include/png.h")
    message (FATAL_ERROR "No mingw libpng/libjpeg in '${BRISVANTOLUMEN_WIN_DEPS}': run tools/windows/build-deps first")
endif()

# fst-dev is a header package of the build machine; a cross build does not
# search /usr/include, so its folder is copied into the build tree.
file (COPY /usr/include/pluginterfaces/fst DESTINATION "${CMAKE_BINARY_DIR}/fst-include/pluginterfaces")

foreach (lib png16 jpeg)
    add_library (brisvantolumen_win_${lib} STATIC IMPORTED)
    set_target_properties (brisvantolumen_win_${lib} PROPERTIES
        IMPORTED_LOCATION "${BRISVANTOLUMEN_WIN_DEPS}/lib/lib${lib}.a")
endforeach()

find_library (BRISVANTOLUMEN_WIN_ZLIB NAMES libz.a REQUIRED)

target_include_directories (Brisvantolumen PRIVATE
    "${brisvantolumen_win_dir}/include"
    "${BRISVANTOLUMEN_WIN_DEPS}/include")
target_include_directories (Brisvantolumen SYSTEM PUBLIC "${CMAKE_BINARY_DIR}/fst-include")
target_include_directories (Brisvantolumen_VST SYSTEM PRIVATE "${CMAKE_BINARY_DIR}/fst-include")

target_link_libraries (Brisvantolumen PRIVATE
    brisvantolumen_win_png16
    brisvantolumen_win_jpeg
    "${BRISVANTOLUMEN_WIN_ZLIB}")

# MinGW has no DirectWrite headers; JUCE draws its text with GDI.
target_compile_definitions (Brisvantolumen PUBLIC JUCE_USE_DIRECTWRITE=0)

# The version resource names the module as juce_add_plugin does.
get_target_property (brisvantolumen_company Brisvantolumen JUCE_COMPANY_NAME)
get_target_property (brisvantolumen_product Brisvantolumen JUCE_PRODUCT_NAME)
configure_file ("${brisvantolumen_win_dir}/Brisvantolumen.rc.in"
                "${CMAKE_CURRENT_BINARY_DIR}/Brisvantolumen.rc" @ONLY)

target_sources (Brisvantolumen_VST PRIVATE
    "${CMAKE_CURRENT_BINARY_DIR}/Brisvantolumen.rc"
    "${brisvantolumen_win_dir}/Brisvantolumen.def")

# Two settings for JUCE's VST2 wrapper alone:
#  - it defines __cdecl empty outside MSVC, a redefinition of MinGW's
#    built-in one; on x86-64 it means nothing, so it is empty from the start.
#  - its entry point, renamed behind ours, is marked dllexport, and GNU ld
#    exports such symbols whatever the .def file says; there the marking
#    becomes `used`, so VSTPluginMain stays the only export.
set_property (SOURCE "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST2.cpp"
              TARGET_DIRECTORY Brisvantolumen_VST
              APPEND PROPERTY COMPILE_OPTIONS -U__cdecl -D__cdecl= -Ddllexport=used)

set_target_properties (Brisvantolumen_VST PROPERTIES
    PREFIX ""
    SUFFIX ".dll"
    LINK_DEPENDS "${brisvantolumen_win_dir}/Brisvantolumen.def")

# The VST3 form's images at twice the pixels would take the DLL above 10 MB:
# they ship as files in the bundle's Contents/Resources, where the module
# reads them the first time its editor is enlarged.
target_sources (Brisvantolumen_VST3 PRIVATE "${PROJECT_SOURCE_DIR}/plugin/ProvideHighResolutionImagesFromBundle.cpp")
# The module's target is made in plugin-juce/, so the copy is a step of its
# own, into the bundle as JUCE lays it out (naming the module's file here
# would make the step depend on the module it is a step of).
set (vst3_resources "$<GENEX_EVAL:$<TARGET_PROPERTY:Brisvantolumen_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>/Contents/Resources")
add_custom_target (brisvantolumen_vst3_resources
    COMMAND ${CMAKE_COMMAND} -E make_directory "${vst3_resources}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${BRISVANTOLUMEN_HIGH_RESOLUTION_IMAGES} "${vst3_resources}"
    VERBATIM)
add_dependencies (Brisvantolumen_VST3 brisvantolumen_vst3_resources)
set_property (TARGET Brisvantolumen_VST3 APPEND PROPERTY LINK_DEPENDS ${BRISVANTOLUMEN_HIGH_RESOLUTION_IMAGES})

# Tests that only the Windows module has (version resource, exports, the
# dispatcher thread, the editor in a host window, output against Linux).
if (BRISVANTOLUMEN_TESTS)
    add_subdirectory ("${PROJECT_SOURCE_DIR}/tests/windows" "${CMAKE_BINARY_DIR}/tests/windows")
endif()
