// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/EventPool.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace marovel;

// Checks a pool that hands out a fixed number of events and takes them back through a free list.
// The first test empties it on one thread, inspects the events and returns one; the second lets
// several threads take, mark and return events at once to find any that are shared or lost.
TEST (EventPool, GivesOutItsCapacityWithoutAllocatingThenNothing)
{
    EventPool pool (8);
    std::vector<Event*> taken;
    // Reserved beforehand, so that push_back adds no allocation to the measured part.
    taken.reserve (8);

    const auto before = test::allocationsOnThisThread();

    // Even slots become plain events and odd ones scaled events; both kinds draw on the same
    // eight.
    for (int i = 0; i < 8; ++i)
        taken.push_back (i % 2 == 0 ? pool.makeEvent (nullptr, i, nullptr) : pool.makeScaledEvent (nullptr, i, nullptr));

    EXPECT_EQ (test::allocationsOnThisThread(), before);
    // An empty pool answers with null instead of allocating more.
    EXPECT_EQ (pool.makeEvent (nullptr, 0.0, nullptr), nullptr);
    EXPECT_EQ (pool.freeCount(), 0u);

    for (int i = 0; i < 8; ++i)
    {
        ASSERT_NE (taken[size_t (i)], nullptr);
        EXPECT_EQ (taken[size_t (i)]->value, i);
        EXPECT_EQ (taken[size_t (i)]->pool, &pool);
        EXPECT_EQ (dynamic_cast<ScaledEvent*> (taken[size_t (i)]) != nullptr, i % 2 == 1);
    }

    pool.recycle (taken[3]);
    EXPECT_EQ (pool.freeCount(), 1u);
    // The only free slot is the one just returned, so it must come back. It held a scaled event
    // and now holds a plain one.
    EXPECT_EQ (pool.makeEvent (nullptr, 0.5, nullptr), taken[3]);
}

TEST (EventPool, ThreadsNeverShareAnEvent)
{
    // Takers and givers race on the free list; an event handed out twice (the
    // ABA case) would show as another thread's mark in it.
    constexpr int threads = 4, rounds = 20000;
    EventPool pool (6);
    std::atomic<int> shared { 0 }, starved { 0 };

    std::vector<std::thread> workers;

    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&, t] {
            for (int r = 0; r < rounds; ++r)
            {
                auto* e = pool.makeEvent (nullptr, t, nullptr);

                if (e == nullptr)
                {
                    ++starved;
                    continue;
                }

                // Held a moment, so that the others race on the list meanwhile.
                // A spin, not a yield: on a busy machine each yield can give a
                // whole time slice away, and 240,000 of them took minutes.
                for (int look = 0; look < 3; ++look)
                {
                    if (e->value != t)
                        ++shared;

                    for (volatile int spin = 0; spin < 100; ++spin)
                    {
                    }
                }

                pool.recycle (e);
            }
        });

    for (auto& w : workers)
        w.join();

    EXPECT_EQ (shared, 0);
    EXPECT_EQ (pool.freeCount(), 6u);
}
