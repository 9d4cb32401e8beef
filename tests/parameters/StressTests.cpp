// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/ConcurrentParameterSet.h"
#include "parameters/FloatParameter.h"

#include "Observers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace marovel;
using test::waitUntil;

namespace
{
// Puts the two-stage delivery of parameter changes under load from several threads and checks that
// changes are neither lost, repeated nor reordered. Producers encode their number and a running
// sequence into each value, so observers can check the order from the value alone. A first thread
// runs the realtime stage, the set's dispatcher tells the remaining observers, and another thread
// keeps adding and removing observers meanwhile. Further tests destroy a set that is still busy
// and let several threads compete for the first stage.
constexpr double producerStride = 1.0e6;

// Producer 3 with sequence 1200 gives 3001200. Sequences must stay below the stride, or they would
// run into the next producer's numbers; whole numbers of this size are exact in a double.
double encode (int producer, int sequence) { return producer * producerStride + sequence; }

// Checks that each producer's changes arrive in the order they were made.
// The first stage is told with the event's own value in place, so each
// value must be new; the second stage reads whatever has been applied since,
// so it may see a value again but never an older one. Called by one stage at
// a time, so its state needs no lock.
class OrderChecker : public ParameterObserver
{
public:
    // Starting at 0 fits sequences that begin at 1: the first value already counts as new.
    OrderChecker (bool realtimeObserver, int producers)
        : realtime (realtimeObserver), lastSequence (static_cast<size_t> (producers), 0) {}

    bool wantsRealtimeNotification() const override { return realtime; }

    void parameterChanged (const Parameter* p) override
    {
        const auto v = p->value();
        // Undoes encode: 3001200 / 1e6 cut to a whole number is 3, and what is left is 1200.
        const auto producer = static_cast<size_t> (v / producerStride);
        const auto sequence = static_cast<int> (v - static_cast<double> (producer) * producerStride);

        // The added 1 makes the realtime stage demand a higher sequence, while the second stage
        // also accepts the same one again. Gaps pass in both, because merged changes leave some
        // out.
        if (producer >= lastSequence.size() || sequence < lastSequence[producer] + (realtime ? 1 : 0))
            ++outOfOrder;
        else
            lastSequence[producer] = sequence;

        lastValue.store (v);
        count.fetch_add (1);
    }

    const bool realtime;
    std::atomic<double> lastValue { -1.0 };
    std::vector<int> lastSequence;
    int outOfOrder = 0;
    std::atomic<int> count { 0 };
};

// Registered and removed over and over; must never hear of anything once
// its removal has returned.
struct Churner : ParameterObserver
{
    explicit Churner (bool rt, std::atomic<int>& late) : realtime (rt), lateCalls (late) {}
    bool wantsRealtimeNotification() const override { return realtime; }

    void parameterChanged (const Parameter*) override
    {
        // The flag is set only after removeObserver has returned, so any call that sees it came
        // too late.
        if (removed.load())
            lateCalls.fetch_add (1);
    }

    const bool realtime;
    // Refers to the test's counter, which outlives the churners.
    std::atomic<int>& lateCalls;
    std::atomic<bool> removed { false };
};
}

struct StressCase
{
    bool immediate;
    int producers;
    int changesPerProducer;
};

class Stress : public testing::TestWithParam<StressCase>
{
};

TEST_P (Stress, EveryChangeArrivesOnceAndInOrder)
{
    const auto c = GetParam();
    const int total = c.producers * c.changesPerProducer;

    OrderChecker realtimeOrder (true, c.producers), asyncOrder (false, c.producers);
    test::Counter sender { false }, bystander { false };
    std::atomic<int> lateCalls { 0 };
    std::atomic<int> sentBySender { 0 };
    uint64_t merged = 0;
    double finalShared = 0.0;

    test::runWithWatchdog (std::chrono::seconds (60), [&] {
        auto set = std::make_unique<ConcurrentParameterSet>();
        auto* shared = set->add (new FloatParameter ("Shared", 0.0, 1.0, 0.0));
        std::vector<Parameter*> own;

        for (int p = 0; p < c.producers; ++p)
            own.push_back (set->add (new FloatParameter ("Own" + std::to_string (p), 0.0, 1.0, 0.0)));

        for (auto* o : std::initializer_list<ParameterObserver*> { &realtimeOrder, &asyncOrder, &sender, &bystander })
            shared->addObserver (o);
        for (auto* p : own)
            p->addObserver (&bystander);

        if (c.immediate)
            set->beginImmediateDispatch();

        std::atomic<bool> producing { true };

        std::thread audio ([&] {
            while (producing)
            {
                set->dispatchRealtimeEvents();
                std::this_thread::sleep_for (std::chrono::microseconds (50));
            }
        });

        std::thread churn ([&] {
            std::minstd_rand random (7);

            for (int round = 0; producing; ++round)
            {
                auto* target = random() % 2 == 0 ? shared : own[random() % own.size()];
                auto churner = std::make_unique<Churner> (round % 2 == 0, lateCalls);
                target->addObserver (churner.get());
                // Every third round registers the churner twice. The single removal below must
                // take out both entries, or the set would call an object that is about to be
                // deleted.
                if (round % 3 == 0)
                    target->addObserver (churner.get());
                std::this_thread::yield();
                target->removeObserver (churner.get());
                churner->removed = true;
            }
        });

        std::vector<std::thread> producers;

        for (int p = 0; p < c.producers; ++p)
        {
            producers.emplace_back ([&, p] {
                for (int i = 1; i <= c.changesPerProducer; ++i)
                {
                    // Every second change of producer 0 names sender as its origin, and an
                    // observer is not told of its own changes. With 4 producers of 5000 changes,
                    // 2500 of 20000 are left out and sender hears 17500.
                    const bool fromSender = p == 0 && i % 2 == 0;
                    set->set (shared, encode (p, i), fromSender ? &sender : nullptr);
                    sentBySender += fromSender ? 1 : 0;
                    // The last step is i / i, so each own parameter ends at exactly 1.0.
                    set->setScaled (own[static_cast<size_t> (p)], i / static_cast<double> (c.changesPerProducer), nullptr);
                }
            });
        }

        for (auto& t : producers)
            t.join();

        // Cleared only after the producers are joined, so dispatching and churning go on for as
        // long as changes are made.
        producing = false;
        audio.join();
        churn.join();
        // Takes what was queued after the audio thread's last pass. That thread has been joined,
        // so the final value can be read next.
        set->dispatchRealtimeEvents();

        // Producers at full speed can use up the pool between two blocks; what
        // finds no event merges into its parameter's latest change.
        merged = set->mergedChanges();
        finalShared = shared->value();

        // The second stage runs on its own thread, so wait until every event is back in the pool
        // and the last value has been told there.
        EXPECT_TRUE (waitUntil ([&] { return set->freeEvents() == ConcurrentParameterSet::pooledEvents
                                             && asyncOrder.lastValue.load() == finalShared; }));
        if (merged == 0)
        {
            // The bystander hears each shared change and each change of an own parameter, hence
            // twice the total. Only without merging are these counts exact.
            EXPECT_TRUE (waitUntil ([&] { return asyncOrder.count == total && bystander.count == 2 * total; }));
        }

        for (auto* p : own)
        {
            EXPECT_EQ (p->value(), 1.0) << p->name();
            // Just the bystander is left; a higher count would be a churner that was not removed.
            EXPECT_EQ (p->observerCount(), 1u) << p->name();
        }

        EXPECT_EQ (shared->observerCount(), 4u);

        // Destroyed before the checks below, so the dispatcher has ended and the checkers' plain
        // fields can be read without a lock.
        set.reset();
    });

    EXPECT_EQ (realtimeOrder.outOfOrder, 0);
    EXPECT_EQ (asyncOrder.outOfOrder, 0);
    EXPECT_EQ (lateCalls, 0);
    // Strips the producer part: 2005000 - 2 * 1e6 leaves 5000, the last sequence. Which producer
    // comes last is left open.
    EXPECT_EQ (static_cast<int> (finalShared - static_cast<int> (finalShared / producerStride) * producerStride),
               c.changesPerProducer)
        << "the shared parameter ends at some producer's last change";

    if (merged == 0)
    {
        EXPECT_EQ (realtimeOrder.count, total);
        EXPECT_EQ (asyncOrder.count, total);
        EXPECT_EQ (bystander.count, 2 * total);
        EXPECT_EQ (sender.count, total - sentBySender);

        for (auto lastSequence : realtimeOrder.lastSequence)
            EXPECT_EQ (lastSequence, c.changesPerProducer);
    }
    else
    {
        // Each change was told once, or merged into a later one; never more.
        EXPECT_GE (realtimeOrder.count, static_cast<long> (total) - static_cast<long> (merged));
        EXPECT_LE (realtimeOrder.count, total);
        // The second stage is fed by the first, so it cannot announce more often.
        EXPECT_LE (asyncOrder.count, realtimeOrder.count);
    }
}

INSTANTIATE_TEST_SUITE_P (Parameters, Stress, testing::Values (StressCase { false, 4, 5000 }, StressCase { false, 2, 400 }, StressCase { true, 4, 2500 }));

TEST (Stress, DestroyingABusySetAlwaysReturns)
{
    test::runWithWatchdog (std::chrono::seconds (60), [] {
        for (int round = 0; round < 10; ++round)
        {
            struct Slow : ParameterObserver
            {
                bool wantsRealtimeNotification() const override { return false; }
                // Slow enough to build up a backlog: up to 600 changes, each told twice at 20
                // microseconds or more, make about 24 ms of work. The object is declared before
                // the set and so outlives it, which is why it need not be removed.
                void parameterChanged (const Parameter*) override { std::this_thread::sleep_for (std::chrono::microseconds (20)); }
            } slow;

            auto set = std::make_unique<ConcurrentParameterSet>();
            auto* gain = set->add (new FloatParameter ("Gain", 0.0, 1.0, 0.0));
            gain->addObserver (&slow);
            gain->addObserver (&slow);
            set->beginImmediateDispatch();

            std::vector<std::thread> producers;
            for (int p = 0; p < 2; ++p)
                producers.emplace_back ([&, p] {
                    for (int i = 0; i < 300; ++i)
                        set->setScaled (gain, (i + p) / 300.0, nullptr);
                });

            for (auto& t : producers)
                t.join();

            set->endImmediateDispatch();
            for (int i = 0; i < 50; ++i)
                set->set (gain, i, nullptr); // some still in the first queue

            // Odd rounds wait 200 to 1800 microseconds and even ones not at all, so destruction
            // meets the dispatcher at different points of its work.
            if (round % 2 == 1)
                std::this_thread::sleep_for (std::chrono::microseconds (200 * round));

            set.reset();
        }
    });
}

TEST (Stress, RestorersAndTheAudioThreadShareTheFirstStage)
{
    // Restoring threads schedule and then apply their changes on their own
    // thread, while other restorers and an "audio thread" hold the first stage
    // now and then. A restorer waits its turn; once all of them are done,
    // without any further dispatch, each restorer's last change is in place.
    constexpr int restorers = 3, changes = 40, rounds = 60;

    test::runWithWatchdog (std::chrono::seconds (60), [] {
        ConcurrentParameterSet set;
        std::vector<Parameter*> targets;
        for (int r = 0; r < restorers; ++r)
            targets.push_back (set.add (new FloatParameter ("Target" + std::to_string (r), 0.0, 1.0, 0.0)));

        int stranded = 0;

        for (int round = 1; round <= rounds; ++round)
        {
            // Holds all threads back until the last has been created, so that they really compete
            // for the first stage.
            std::atomic<bool> go { false };
            std::vector<std::thread> threads;

            threads.emplace_back ([&] {
                while (! go)
                    std::this_thread::yield();
                for (int i = 0; i < 300; ++i)
                    set.dispatchRealtimeEvents();
            });

            for (int r = 0; r < restorers; ++r)
            {
                threads.emplace_back ([&, r] {
                    while (! go)
                        std::this_thread::yield();
                    for (int i = 1; i <= changes; ++i)
                    {
                        // Round 2 ends at 2040. With 40 changes per 1000 the rounds do not
                        // overlap, so a value left from an earlier round cannot pass for the
                        // expected one.
                        set.set (targets[static_cast<size_t> (r)], round * 1000.0 + i, nullptr);
                        set.flushRealtimeEvents();
                    }
                });
            }

            go = true;
            for (auto& t : threads)
                t.join();

            // Has to come before the dispatch below, which would apply a change left in the queue
            // and hide it from this count.
            for (auto* p : targets)
                stranded += p->value() != round * 1000.0 + changes ? 1 : 0;

            set.dispatchRealtimeEvents(); // start the next round clean
        }

        EXPECT_EQ (stranded, 0);
    });
}
