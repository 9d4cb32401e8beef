// SPDX-License-Identifier: GPL-3.0-or-later

// EventQueue (linked through the events, any number of producers) against
// moodycamel::ReaderWriterQueue (a ring of pointers, one producer), in the same
// binary: one producer and one consumer thread, and a push/pop pair on one
// thread.

#include "parameters/EventQueue.h"

#include <benchmark/benchmark.h>
#include <readerwriterqueue/readerwriterqueue.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

using marovel::Event;

namespace
{
constexpr std::uintptr_t itemsPerRound = 1 << 16;

// Real events, since EventQueue links them: each is queued once at a time.
struct Events
{
    Events()
    {
        // The bound is inclusive: 65537 events, one more than a round pushes, so the numbers 1 to
        // 65536 map to distinct events.
        for (std::uintptr_t n = 0; n <= itemsPerRound; ++n)
            all.push_back (std::make_unique<Event> (nullptr, double (n), nullptr));
    }

    std::vector<std::unique_ptr<Event>> all;
};

// Wraps a number into the pool: 65536 gives index 65536, 65537 gives index 0. The pool is built on
// the first call and shared by the benchmarks here, so an event must be popped before its number
// comes round again.
Event* marker (std::uintptr_t n)
{
    static Events events;
    return events.all[n % (itemsPerRound + 1)].get();
}

struct OurQueue
{
    marovel::EventQueue queue;
    void push (Event* e) { queue.push (e); }
    // A null from tryPop() means nothing was there to take, and e is then null as well.
    bool pop (Event*& e) { return (e = queue.tryPop()) != nullptr; }
};

struct TheirQueue
{
    moodycamel::ReaderWriterQueue<Event*> queue { 15 };
    void push (Event* e) { queue.enqueue (e); }
    bool pop (Event*& e) { return queue.try_dequeue (e); }
};

template <typename Queue>
void producerConsumer (benchmark::State& state)
{
    Queue q; // kept across rounds: measures the grown, steady ring

    for (auto _ : state)
    {
        std::thread producer ([&q] {
            for (std::uintptr_t n = 1; n <= itemsPerRound; ++n)
                q.push (marker (n));
        });

        Event* e = nullptr;
        std::uintptr_t received = 0;

        // Spins without yielding and counts successful pops only. When the loop ends, the round's
        // events are all out of the queue, so the next round may link them again.
        while (received < itemsPerRound)
            if (q.pop (e))
                ++received;

        benchmark::DoNotOptimize (e);
        producer.join();
    }

    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (itemsPerRound));
}

template <typename Queue>
void pushPopPair (benchmark::State& state)
{
    Queue q;
    Event* e = nullptr;
    std::uintptr_t n = 0;

    for (auto _ : state)
    {
        // With a pop after each push, events do not pile up while n runs on and wraps through the
        // pool.
        q.push (marker (++n));
        q.pop (e);
        benchmark::DoNotOptimize (e);
    }

    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()));
}

template <typename Queue>
void burstOf32 (benchmark::State& state)
{
    Queue q;
    Event* e = nullptr;

    for (auto _ : state)
    {
        // The same 32 events serve every iteration, which works because the pops below drain the
        // burst first.
        for (std::uintptr_t n = 1; n <= 32; ++n)
            q.push (marker (n));
        for (int i = 0; i < 32; ++i)
            q.pop (e);
        benchmark::DoNotOptimize (e);
    }

    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * 32);
}
}

// Wall-clock time, because the default CPU time covers the main thread only and would leave out
// the producer's share.
BENCHMARK_TEMPLATE (producerConsumer, OurQueue)->Name ("ProducerConsumer/EventQueue")->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (producerConsumer, TheirQueue)->Name ("ProducerConsumer/ReaderWriterQueue")->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (pushPopPair, OurQueue)->Name ("PushPopPair/EventQueue");
BENCHMARK_TEMPLATE (pushPopPair, TheirQueue)->Name ("PushPopPair/ReaderWriterQueue");
BENCHMARK_TEMPLATE (burstOf32, OurQueue)->Name ("Burst32/EventQueue");
BENCHMARK_TEMPLATE (burstOf32, TheirQueue)->Name ("Burst32/ReaderWriterQueue");
