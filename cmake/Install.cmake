# Installs Brisvantolumen.so where Linux VST2 hosts look for it:
#   cmake --install build/default                  ~/.vst of the user who runs it
#   ... --strip                                    without the debug information
#   cmake --install build/default --prefix /usr    /usr/lib/vst (also -DCMAKE_INSTALL_PREFIX)
#   -DBRISVANTOLUMEN_VST_DIR=/some/folder          that folder, whatever the prefix
# DESTDIR is honoured in every case (file (INSTALL) prefixes it). The render
# tool is a developer tool and installs only on request:
#   cmake --install build/default --component render
# Linux hosts only; a Windows build installs nothing here.
if (NOT UNIX OR APPLE)
    return()
endif()

set (BRISVANTOLUMEN_VST_DIR "" CACHE PATH
     "Folder for Brisvantolumen.so (empty: ~/.vst, or <prefix>/lib/vst once a prefix is chosen)")

# Whether the user chose the prefix is known only on the first configure, so
# remember the untouched default for later runs; a tree configured before
# this file existed has the platform's default.
if (CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set (BRISVANTOLUMEN_UNCHOSEN_PREFIX "${CMAKE_INSTALL_PREFIX}" CACHE INTERNAL "")
elseif (NOT DEFINED BRISVANTOLUMEN_UNCHOSEN_PREFIX)
    set (BRISVANTOLUMEN_UNCHOSEN_PREFIX "/usr/local" CACHE INTERNAL "")
endif()

install (CODE "
    if (NOT \"${BRISVANTOLUMEN_VST_DIR}\" STREQUAL \"\")
        set (brisvantolumen_vst_dir \"${BRISVANTOLUMEN_VST_DIR}\")
    elseif (\"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${BRISVANTOLUMEN_UNCHOSEN_PREFIX}\" AND DEFINED ENV{HOME})
        set (brisvantolumen_vst_dir \"\$ENV{HOME}/.vst\")
    else()
        set (brisvantolumen_vst_dir \"\${CMAKE_INSTALL_PREFIX}/lib/vst\")
    endif()
    file (INSTALL \"$<TARGET_FILE:Brisvantolumen_VST>\"
          DESTINATION \"\${brisvantolumen_vst_dir}\"
          FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    if (CMAKE_INSTALL_DO_STRIP AND NOT \"${CMAKE_STRIP}\" STREQUAL \"\")
        execute_process (COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                         \"\$ENV{DESTDIR}\${brisvantolumen_vst_dir}/$<TARGET_FILE_NAME:Brisvantolumen_VST>\")
    endif()
    " COMPONENT vst)
