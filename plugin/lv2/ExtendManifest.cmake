# SPDX-License-Identifier: GPL-3.0-or-later

# cmake -DBUNDLE=<folder.lv2> -DURI=<plug-in URI> -DEXTRA=<file.ttl> -P ExtendManifest.cmake
# JUCE's helper rewrites manifest.ttl after every link; this puts the
# project's own description beside it and points the manifest at it.
get_filename_component (extra_name "${EXTRA}" NAME)
file (COPY "${EXTRA}" DESTINATION "${BUNDLE}")
file (APPEND "${BUNDLE}/manifest.ttl" "<${URI}>\n\trdfs:seeAlso <${extra_name}> .\n")
