// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace render
{

class PluginSession;

/** A state file that cannot be restored; the message is one line. */
class StateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** What keeps chunk from being a state that a module whose own chunk is own
    would take, when own is in the plug-in base's chunk format (header, one
    XML element tagged with the plug-in's name, an attribute per parameter):
    empty when nothing does, or when own is in another format and so there is
    nothing to check against. */
std::string stateChunkProblem (const std::vector<uint8_t>& chunk, const std::vector<uint8_t>& own);

/** Restores the state chunk in the file at path into the session's module,
    once stateChunkProblem() finds nothing wrong with it; throws StateError
    otherwise. Warns on stderr when the module's parameters all kept their
    values and its chunk is not the one given, the sign that a module ignored
    a chunk it could not read. */
void restoreStateFile (PluginSession& session, const std::string& path);

} // namespace render
