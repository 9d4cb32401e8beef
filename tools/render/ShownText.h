// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace render
{

/** Bytes as a message shows them: UTF-8 and printable ASCII as they are,
    every other byte (controls, a newline, bytes that are no UTF-8) as \xNN,
    so that a message stays one readable line whatever a file name holds.
    Past maximum shown bytes the middle is left out and the length said. */
std::string shownText (std::string_view bytes, size_t maximum = 200);

} // namespace render
