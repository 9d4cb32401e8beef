# SPDX-License-Identifier: GPL-3.0-or-later

# Installs the plug-in where Linux hosts look for each format:
#   Brisvantolumen.so (VST2)      ~/.vst    or <prefix>/lib/vst     component vst
#   Brisvantolumen.vst3 (bundle)  ~/.vst3   or <prefix>/lib/vst3    component vst3
#   Brisvantolumen.lv2 (bundle)   ~/.lv2    or <prefix>/lib/lv2     component lv2
#   cmake --install build/default                  the user's folders (who runs it)
#   ... --strip                                    without the debug information
#   cmake --install build/default --prefix /usr    /usr/lib/... (also -DCMAKE_INSTALL_PREFIX)
#   -DBRISVANTOLUMEN_VST_DIR=/some/folder          that folder, whatever the prefix
#   (likewise BRISVANTOLUMEN_VST3_DIR and BRISVANTOLUMEN_LV2_DIR)
# The standalone app (component standalone) goes to <prefix>/bin, with its
# desktop entry in <prefix>/share/applications and its icon in
# <prefix>/share/icons/hicolor/256x256/apps; without a chosen prefix, under
# ~/.local, where desktops look for this user's.
# DESTDIR is honoured in every case (file (INSTALL) prefixes it). The render
# tool is a developer tool and installs only on request:
#   cmake --install build/default --component render
# Linux hosts only; a Windows build installs nothing here.
if (NOT UNIX OR APPLE)
    return()
endif()

# Whether the user chose the prefix is known only on the first configure, so
# remember the untouched default for later runs; a tree configured before
# this file existed has the platform's default.
if (CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set (BRISVANTOLUMEN_UNCHOSEN_PREFIX "${CMAKE_INSTALL_PREFIX}" CACHE INTERNAL "")
elseif (NOT DEFINED BRISVANTOLUMEN_UNCHOSEN_PREFIX)
    set (BRISVANTOLUMEN_UNCHOSEN_PREFIX "/usr/local" CACHE INTERNAL "")
endif()

# brisvantolumen_install_format (<component> <folder name> <file or bundle folder> <its name>)
# Installs the module file or the whole bundle into ~/.<folder name> or
# <prefix>/lib/<folder name>, and strips the binaries when asked to.
function (brisvantolumen_install_format component folder what name)
    string (TOUPPER "${component}" upper)
    set (BRISVANTOLUMEN_${upper}_DIR "" CACHE PATH
         "Folder for the ${component} form (empty: ~/.${folder}, or <prefix>/lib/${folder} once a prefix is chosen)")
    set (chosen "${BRISVANTOLUMEN_${upper}_DIR}")

    install (CODE "
        if (NOT \"${chosen}\" STREQUAL \"\")
            set (dir \"${chosen}\")
        elseif (\"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${BRISVANTOLUMEN_UNCHOSEN_PREFIX}\" AND DEFINED ENV{HOME})
            set (dir \"\$ENV{HOME}/.${folder}\")
        else()
            set (dir \"\${CMAKE_INSTALL_PREFIX}/lib/${folder}\")
        endif()
        set (installed \"\$ENV{DESTDIR}\${dir}/${name}\")
        if (IS_DIRECTORY \"${what}\")
            # What an earlier build left in the bundle must not outlive it.
            file (REMOVE_RECURSE \"\${installed}\")
            file (INSTALL \"${what}\" DESTINATION \"\${dir}\" USE_SOURCE_PERMISSIONS)
            file (GLOB_RECURSE binaries \"\${installed}/*.so\")
        else()
            file (INSTALL \"${what}\" DESTINATION \"\${dir}\"
                  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
            set (binaries \"\${installed}\")
        endif()
        if (CMAKE_INSTALL_DO_STRIP AND NOT \"${CMAKE_STRIP}\" STREQUAL \"\")
            foreach (binary \${binaries})
                execute_process (COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${binary}\")
            endforeach()
        endif()
        " COMPONENT ${component})
endfunction()

brisvantolumen_install_format (vst vst "$<TARGET_FILE:Brisvantolumen_VST>" "$<TARGET_FILE_NAME:Brisvantolumen_VST>")

# The bundles, as JUCE lays them out around their binaries.
foreach (format VST3 LV2)
    string (TOLOWER "${format}" component)
    brisvantolumen_install_format (${component} ${component}
        "$<GENEX_EVAL:$<TARGET_PROPERTY:Brisvantolumen_${format},JUCE_PLUGIN_ARTEFACT_FILE>>"
        "$<TARGET_PROPERTY:Brisvantolumen,JUCE_PRODUCT_NAME>.${component}")
endforeach()

# The standalone app, its desktop entry (naming the installed program) and its icon.
if (TARGET Brisvantolumen_Standalone)
    install (CODE "
        if (\"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${BRISVANTOLUMEN_UNCHOSEN_PREFIX}\" AND DEFINED ENV{HOME})
            set (prefix \"\$ENV{HOME}/.local\")
        else()
            set (prefix \"\${CMAKE_INSTALL_PREFIX}\")
        endif()
        file (INSTALL \"$<TARGET_FILE:Brisvantolumen_Standalone>\" DESTINATION \"\${prefix}/bin\"
              FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        if (CMAKE_INSTALL_DO_STRIP AND NOT \"${CMAKE_STRIP}\" STREQUAL \"\")
            execute_process (COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\$ENV{DESTDIR}\${prefix}/bin/$<TARGET_FILE_NAME:Brisvantolumen_Standalone>\")
        endif()
        set (EXEC \"\${prefix}/bin/$<TARGET_FILE_NAME:Brisvantolumen_Standalone>\")
        configure_file (\"${BRISVANTOLUMEN_DESKTOP_ENTRY}\" \"${CMAKE_BINARY_DIR}/desktop/brisvantolumen.desktop\" @ONLY)
        file (INSTALL \"${CMAKE_BINARY_DIR}/desktop/brisvantolumen.desktop\" DESTINATION \"\${prefix}/share/applications\")
        file (INSTALL \"${PROJECT_SOURCE_DIR}/resources/icons/brisvantolumen.png\"
              DESTINATION \"\${prefix}/share/icons/hicolor/256x256/apps\")
        " COMPONENT standalone)
endif()
