// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/EventQueue.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace marovel;

namespace
{
// Events numbered by their value; the queue links them, so each is in at
// most one queue at a time.
struct Events
{
    // The numbers run from 0 to count - 1. Tests create this holder before the queue, so it is
    // destroyed after it and the queue never links to a deleted event.
    explicit Events (size_t count)
    {
        for (size_t n = 0; n < count; ++n)
            all.push_back (std::make_unique<Event> (nullptr, double (n), nullptr));
    }

    // Hands out a plain pointer while the vector keeps ownership, so a popped event can be pushed
    // again and must not be deleted by the test.
    Event* operator[] (size_t n) const { return all[n].get(); }

    std::vector<std::unique_ptr<Event>> all;
};

// No event here is numbered below 0, so -1.0 marks a failed pop: a comparison then fails with a
// readable number instead of reading through null.
double number (const Event* e) { return e != nullptr ? e->value : -1.0; }
}

TEST (EventQueue, EmptyQueuePopsNothing)
{
    EventQueue q;
    EXPECT_TRUE (q.isEmpty());
    EXPECT_EQ (q.tryPop(), nullptr);
    // A mark taken while nothing is queued must still be a valid limit for a pass, one that ends
    // at once.
    EXPECT_EQ (q.tryPop (q.mark()), nullptr);
    EXPECT_TRUE (q.isEmpty());
}

TEST (EventQueue, MatchesAPlainFifoUnderRandomUse)
{
    // Runs of pushes and pops take the queue through its placeholder in every
    // position: empty, one entry, many.
    Events events (64);
    EventQueue q;
    // The model holds the expected order of queued numbers and idle holds the rest, so each of the
    // 64 numbers is in exactly one of the two.
    std::deque<size_t> model;
    std::vector<size_t> idle;
    // The fixed seed repeats the same sequence of runs every time, so a failure can be reproduced.
    std::minstd_rand random (3);

    for (size_t n = 0; n < 64; ++n)
        idle.push_back (n);

    for (int step = 0; step < 20000; ++step)
    {
        const auto run = 1 + random() % 20;
        const bool pushing = random() % 2 == 0;

        for (unsigned i = 0; i < run; ++i)
        {
            // With idle empty, a pushing run does nothing for its remaining turns: an event
            // already linked into the queue must not be pushed again.
            if (pushing && ! idle.empty())
            {
                const auto n = idle.back();
                idle.pop_back();
                q.push (events[n]);
                model.push_back (n);
            }
            else if (! pushing)
            {
                auto* e = q.tryPop();

                if (model.empty())
                {
                    ASSERT_EQ (e, nullptr);
                    continue;
                }

                ASSERT_EQ (number (e), double (model.front()));
                // Only now is the event out of the queue, so its number may be handed out for
                // another push.
                idle.push_back (model.front());
                model.pop_front();
            }
        }

        ASSERT_EQ (q.isEmpty(), model.empty());
    }
}

struct MarkCase
{
    const char* what;
    int before, after; // pushed before and after the mark
};

// GoogleTest picks this up to show a failing case by its label.
void PrintTo (const MarkCase& c, std::ostream* os) { *os << c.what; }

class EventQueueMark : public testing::TestWithParam<MarkCase>
{};

TEST_P (EventQueueMark, APassStopsAtWhatWasQueuedWhenItBegan)
{
    const auto c = GetParam();
    // Event 0 is the warm-up entry, 1 to before go in ahead of the mark, and the next ones follow
    // it. The case 4, 5 uses events 0 to 9.
    Events events (size_t (c.before + c.after + 2));
    EventQueue q;

    // One popped entry first leaves the placeholder behind the next entries.
    q.push (events[0]);
    ASSERT_EQ (q.tryPop(), events[0]);

    for (int n = 1; n <= c.before; ++n)
        q.push (events[size_t (n)]);

    const auto* limit = q.mark();

    for (int n = 1; n <= c.after; ++n)
        q.push (events[size_t (c.before + n)]);

    std::vector<double> pass;

    // The pass ends in one of two ways: the marked event has come out, or tryPop returns null. In
    // the case 0, 3 only the second applies, and it must happen although three events are waiting.
    while (auto* e = q.tryPop (limit))
    {
        pass.push_back (number (e));
        if (e == limit)
            break;
    }

    ASSERT_EQ (pass.size(), size_t (c.before));
    for (int n = 1; n <= c.before; ++n)
        EXPECT_EQ (pass[size_t (n - 1)], double (n));

    for (int n = 1; n <= c.after; ++n)
        EXPECT_EQ (number (q.tryPop()), double (c.before + n)) << "the next pass takes the rest in order";

    EXPECT_TRUE (q.isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Parameters, EventQueueMark, testing::Values (MarkCase { "nothing_queued", 0, 3 }, MarkCase { "one_before", 1, 3 }, MarkCase { "several_before_none_after", 4, 0 }, MarkCase { "several_before_and_after", 4, 5 }),
                          [] (const testing::TestParamInfo<MarkCase>& test) { return std::string (test.param.what); });

TEST (EventQueue, ProducersKeepTheirOrderAndNothingIsLostOrDoubled)
{
    constexpr int producers = 4, perProducer = 50000;
    Events events (size_t (producers * perProducer));
    EventQueue q;

    std::vector<std::thread> threads;

    for (int p = 0; p < producers; ++p)
        threads.emplace_back ([&, p] {
            for (int i = 0; i < perProducer; ++i)
                q.push (events[size_t (p * perProducer + i)]);
        });

    std::vector<int> next (producers, 0);
    int received = 0, outOfOrder = 0;

    while (received < producers * perProducer)
    {
        if (auto* e = q.tryPop())
        {
            // Undoes the numbering used by the producers: 150003 / 50000 gives producer 3, and the
            // remainder 3 is its fourth push.
            const auto n = int (number (e));
            const auto p = n / perProducer;
            outOfOrder += n % perProducer != next[size_t (p)] ? 1 : 0;
            // Continues from the number just seen, so a single gap counts once and not for every
            // later event.
            next[size_t (p)] = n % perProducer + 1;
            ++received;
        }
        else
        {
            // Null only means that nothing can be taken at this moment, since producers may still
            // be pushing; the count of received events decides when to stop.
            std::this_thread::yield();
        }
    }

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (outOfOrder, 0);
    // An event delivered twice would have filled the count early and left another one behind,
    // which this pop would find.
    EXPECT_EQ (q.tryPop(), nullptr);
    EXPECT_TRUE (q.isEmpty());
}
