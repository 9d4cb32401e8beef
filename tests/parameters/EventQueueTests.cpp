#include "parameters/EventQueue.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <thread>
#include <vector>

using namespace marovel;

namespace
{
    // The queue never dereferences its entries: plain numbers make good markers.
    Event* marker (std::uintptr_t n) { return reinterpret_cast<Event*> (n); }
    std::uintptr_t number (Event* e) { return reinterpret_cast<std::uintptr_t> (e); }

    void pushRange (EventQueue& q, std::uintptr_t from, std::uintptr_t to)
    {
        for (auto n = from; n < to; ++n)
            q.push (marker (n));
    }

    void expectRange (EventQueue& q, std::uintptr_t from, std::uintptr_t to)
    {
        Event* e = nullptr;

        for (auto n = from; n < to; ++n)
        {
            ASSERT_TRUE (q.tryPop (e)) << n;
            ASSERT_EQ (number (e), n);
        }
    }
}

TEST (EventQueue, EmptyQueuePopsNothing)
{
    EventQueue q (15);
    Event* e = marker (7);
    EXPECT_TRUE (q.isEmpty());
    EXPECT_FALSE (q.tryPop (e));
    EXPECT_EQ (number (e), 7u);
    EXPECT_EQ (q.blockCount(), 1u);
}

TEST (EventQueue, FirstBlockTakesFifteenWithoutAllocating)
{
    EventQueue q (15);
    EXPECT_EQ (q.largestBlockCapacity(), 16u);

    const auto before = test::allocationsOnThisThread();
    pushRange (q, 1, 16);
    EXPECT_EQ (test::allocationsOnThisThread(), before);
    EXPECT_EQ (q.blockCount(), 1u);

    q.push (marker (16));
    EXPECT_EQ (q.blockCount(), 2u);
    EXPECT_EQ (q.largestBlockCapacity(), 32u);
    expectRange (q, 1, 17);
    EXPECT_TRUE (q.isEmpty());
}

TEST (EventQueue, GrownRingIsReused)
{
    EventQueue q (15);
    pushRange (q, 0, 46);
    ASSERT_EQ (q.blockCount(), 2u);
    expectRange (q, 0, 46);

    for (int round = 0; round < 3; ++round)
    {
        const auto before = test::allocationsOnThisThread();
        pushRange (q, 100, 146); // 15 + 31 pending fit the two blocks
        EXPECT_EQ (test::allocationsOnThisThread(), before) << round;
        EXPECT_EQ (q.blockCount(), 2u);
        expectRange (q, 100, 146);
    }

    pushRange (q, 0, 47);
    EXPECT_EQ (q.blockCount(), 3u);
    EXPECT_EQ (q.largestBlockCapacity(), 64u);
    expectRange (q, 0, 47);
}

struct Interleaving
{
    int pushes;
    int pops;
};

class EventQueueOrder : public testing::TestWithParam<Interleaving>
{
};

// Pushing more than popping per round walks the reader across block borders
// in every phase of the ring.
TEST_P (EventQueueOrder, KeepsFifoOrderAcrossBlocks)
{
    EventQueue q (GetParam().pushes % 2 == 0 ? 3 : 15);
    std::uintptr_t pushed = 0, popped = 0;
    Event* e = nullptr;

    for (int round = 0; round < 60; ++round)
    {
        for (int i = 0; i < GetParam().pushes; ++i)
            q.push (marker (++pushed));

        for (int i = 0; i < GetParam().pops && q.tryPop (e); ++i)
            ASSERT_EQ (number (e), ++popped);
    }

    while (q.tryPop (e))
        ASSERT_EQ (number (e), ++popped);

    EXPECT_EQ (popped, pushed);
}

INSTANTIATE_TEST_SUITE_P (Parameters, EventQueueOrder, testing::Values (
    Interleaving { 1, 1 }, Interleaving { 5, 4 }, Interleaving { 17, 16 },
    Interleaving { 40, 1 }, Interleaving { 2, 1 }, Interleaving { 31, 30 }));

TEST (EventQueue, MatchesAPlainFifoUnderRandomUse)
{
    // Random runs of pushes and pops leave and re-enter blocks in every state,
    // which is where each side's cached look at the other's index could go stale.
    for (const size_t capacity : { 0u, 1u, 3u, 15u })
    {
        EventQueue q (capacity);
        std::deque<std::uintptr_t> model;
        std::minstd_rand random (static_cast<unsigned> (capacity) + 1);
        std::uintptr_t next = 1;
        Event* e = nullptr;

        for (int step = 0; step < 20000; ++step)
        {
            const auto run = 1 + random() % 40;
            const bool pushing = random() % 2 == 0;

            for (unsigned i = 0; i < run; ++i)
            {
                if (pushing)
                {
                    q.push (marker (next));
                    model.push_back (next++);
                }
                else if (model.empty())
                {
                    ASSERT_FALSE (q.tryPop (e));
                }
                else
                {
                    ASSERT_TRUE (q.tryPop (e));
                    ASSERT_EQ (number (e), model.front());
                    model.pop_front();
                }
            }

            ASSERT_EQ (q.isEmpty(), model.empty());
        }
    }
}

TEST (EventQueue, DestroyedWithEntriesReleasesItsBlocks)
{
    // The entries are not the queue's: under ASan a freed marker or a leaked
    // block would show.
    auto* q = new EventQueue (1);
    pushRange (*q, 1, 100);
    delete q;
    SUCCEED();
}

TEST (EventQueue, OneProducerOneConsumerKeepOrder)
{
    EventQueue q (15);
    constexpr std::uintptr_t count = 200000;

    std::thread producer ([&]
    {
        for (std::uintptr_t n = 1; n <= count; ++n)
            q.push (marker (n));
    });

    std::uintptr_t expected = 1, outOfOrder = 0;
    Event* e = nullptr;

    while (expected <= count)
    {
        if (q.tryPop (e))
            outOfOrder += number (e) != expected++ ? 1 : 0;
        else
            std::this_thread::yield();
    }

    producer.join();
    EXPECT_EQ (outOfOrder, 0u);
    EXPECT_TRUE (q.isEmpty());
}
