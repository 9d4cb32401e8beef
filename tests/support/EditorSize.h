// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace testsupport
{

/** The editor's size as hosts know it, in logical pixels (also the size of
    its background image): what the tests expect, written apart from the
    editor's own constants so that a change to those shows.
*/
constexpr int editorWidth = 351;
constexpr int editorHeight = 203;

} // namespace testsupport
