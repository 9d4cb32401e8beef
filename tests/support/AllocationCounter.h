// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Counters kept by the replacement global operator new and delete of
// AllocationCounter.cpp. Only executables that link that file have them;
// they replace the operators for the whole program.

namespace testsupport
{

/** Allocations made by the calling thread so far (every operator new). */
long allocationsOnThisThread() noexcept;

/** Blocks from operator new not yet given back, over all threads. */
long liveAllocations() noexcept;

} // namespace testsupport
