// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Every heap allocation made on one thread (malloc and its kin, so operator
// new too), told apart by whose code asked for it: the loaded plug-in
// module's, or the test program's (which holds JUCE's hosting). The program
// links this file in place of the C library's allocating functions (or, in
// a sanitized build, hooks the sanitizer's allocator), so it must be the
// only allocation counter in its program.

#include <string>

namespace formattests
{

/** Whose code the allocations made between startTracingThisThread() and
    stopTracingThisThread() came from. Each one belongs to the first frame of
    its call stack outside the C and C++ runtime.
*/
struct AllocationOrigins
{
    long plugin = 0; // the watched module
    long host = 0; // the test program, JUCE's hosting included
    long elsewhere = 0; // another library, or code that was not loaded when watching began
    long untraced = 0; // made while tracing another allocation (the trace's own)

    /** The call stacks of the allocations that are not the host's, and of
        the host's, one frame a line, for messages: the first from each of a
        few places that made them.
    */
    std::string notTheHostsStacks, hostsStacks;
};

/** Takes note of the libraries now loaded, and of which one is the module
    at this path (none for an empty path). Call it on one thread, before
    tracing. Throws if the module is not loaded.
*/
void watchModule (const std::string& path);

/** From now on the calling thread's allocations are counted. One thread at a
    time. Allocates nothing.
*/
void startTracingThisThread() noexcept;

/** Stops counting on the calling thread. Allocates nothing. */
void stopTracingThisThread() noexcept;

/** What the last traced thread counted; call it once that thread stopped. */
AllocationOrigins tracedAllocations();

} // namespace formattests
