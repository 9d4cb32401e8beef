// SPDX-License-Identifier: GPL-3.0-or-later

// The trace itself: each way of allocating counts once, for the code that
// asked, however deep in the runtime the allocation is made.

#include "AllocationOrigins.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace formattests
{

namespace
{
    // Keeps the compiler from leaving out an allocation it can see is unused.
    void* volatile sink = nullptr;

    // Aligned beyond what plain operator new promises on common platforms (16 bytes), so since
    // C++17 `new Aligned()` goes through the overloads that take an alignment.
    struct alignas (64) Aligned
    {
        char bytes[64];
    };

    struct Route
    {
        const char* name;
        void (*allocate)();
    };
}

TEST (AllocationOrigins, EachWayOfAllocatingCountsOnceForTheProgram)
{
    // Each lambda allocates exactly once and frees the block again; the expected total of 1
    // therefore also requires that freeing adds nothing.
    const Route routes[] = {
        { "operator new", [] { delete static_cast<int*> (sink = new int (1)); } },
        { "operator new[]", [] { delete[] static_cast<int*> (sink = new int[3]); } },
        { "aligned operator new", [] { delete static_cast<Aligned*> (sink = new Aligned()); } },
        { "malloc", [] { std::free (sink = std::malloc (10)); } },
        { "calloc", [] { std::free (sink = std::calloc (2, 10)); } },
        { "realloc", [] { std::free (sink = std::realloc (nullptr, 10)); } },
        { "aligned_alloc", [] { std::free (sink = std::aligned_alloc (64, 64)); } },
        { "a string growing in the C++ runtime", [] {
             // 100 characters do not fit the string's internal buffer, so the text needs one heap
             // block.
             std::string text (100, 'x');
             sink = text.data();
         } },
    };

    watchModule ({});

    for (const auto& route : routes)
    {
        SCOPED_TRACE (route.name);
        // Only the call stands between start and stop, since SCOPED_TRACE and the message strings
        // may allocate themselves.
        startTracingThisThread();
        route.allocate();
        stopTracingThisThread();

        const auto origins = tracedAllocations();
        // Holds on each pass only if starting clears the previous count: otherwise the second
        // route would read 2.
        EXPECT_EQ (origins.host, 1) << origins.hostsStacks;
        EXPECT_EQ (origins.plugin, 0);
        EXPECT_EQ (origins.elsewhere, 0) << origins.notTheHostsStacks;
        EXPECT_EQ (origins.untraced, 0);
    }
}

TEST (AllocationOrigins, NothingCountsBeforeOrAfterTracing)
{
    watchModule ({});
    startTracingThisThread();
    stopTracingThisThread();
    // Two allocations, the vector object and its ten ints, so a trace still running would report
    // 2.
    auto after = std::make_unique<std::vector<int>> (10);
    sink = after.get();

    const auto origins = tracedAllocations();
    EXPECT_EQ (origins.host + origins.plugin + origins.elsewhere + origins.untraced, 0);
}

} // namespace formattests
