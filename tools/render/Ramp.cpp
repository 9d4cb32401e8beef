// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ramp.h"

namespace render
{

// Turns "Name=FROM:TO" into a parameter index and two normalized ends, refusing unknown or
// read-only parameters before it looks at the values.
Ramp parseRamp (PluginSession& session, const std::string& text)
{
    const auto assignment = parseAssignment (text);
    const auto index = session.findSettable (assignment.name, "--ramp");
    const auto colon = assignment.value.find (':');

    // Exactly one colon is accepted; "@0:@1" splits into "@0" and "@1".
    if (colon == std::string::npos || assignment.value.find (':', colon + 1) != std::string::npos)
        throw ParameterError (assignment.name + ": a ramp is written FROM:TO, for example \""
                              + assignment.name + "=@0:@1\"");

    // Each resolve leaves the parameter at its current value.
    return { index,
             session.resolve (index, assignment.value.substr (0, colon)),
             session.resolve (index, assignment.value.substr (colon + 1)) };
}

} // namespace render
