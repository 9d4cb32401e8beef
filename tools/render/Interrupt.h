// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace render
{

/** Ctrl-C and SIGTERM ask the tool to stop: the render and the plotting
    look between blocks, and leave nothing written. A second Ctrl-C ends the
    process at once. */
void catchInterrupts();

/** Whether an interrupt has been asked for. */
bool interrupted() noexcept;

/** While one exists, Ctrl-C and SIGTERM end the process at once, for work
    that cannot look at the flag (opening a file waits inside the system and
    the decoder) and has nothing to clean up. */
class InterruptsEndTheProcess
{
public:
    InterruptsEndTheProcess();
    ~InterruptsEndTheProcess();

    InterruptsEndTheProcess (const InterruptsEndTheProcess&) = delete;
    InterruptsEndTheProcess& operator= (const InterruptsEndTheProcess&) = delete;
};

} // namespace render
