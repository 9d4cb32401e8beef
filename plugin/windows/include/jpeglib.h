// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#pragma GCC system_header

// JUCE includes jpeglib.h inside a namespace of its own. Under MinGW the
// Windows headers have already declared a global `boolean`, which stops
// libjpeg's jconfig.h from declaring one there, so bring it in by name.
using ::boolean;

#include_next <jpeglib.h>
