// SPDX-License-Identifier: GPL-3.0-or-later

// Per-event cost of the first stage on the calling thread, the per-block cost
// of a dispatchRealtimeEvents() with nothing queued, a whole immediate-mode
// change as a control makes it, and one change scheduled on the "audio
// thread" plus the block prologue that applies it, with the dispatcher thread
// on the same CPU or another one, against a plain atomic store and load.

#include "parameters/ConcurrentParameterSet.h"
#include "parameters/FloatParameter.h"
#include "parameters/ParameterObserver.h"
#include "tests/support/ThreadPlacement.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

using namespace marovel;

namespace
{
struct Counter : ParameterObserver
{
    explicit Counter (bool rt) : realtime (rt) {}
    bool wantsRealtimeNotification() const override { return realtime; }
    void parameterChanged (const Parameter*) override { count.fetch_add (1, std::memory_order_relaxed); }

    const bool realtime;
    std::atomic<long> count { 0 };
};

// Like the plug-in: a realtime observer (the processor) and a control.
struct Fixture
{
    Fixture()
    {
        gain = set.add (new FloatParameter ("Gain", 0.0, 1.0, 0.0));
        gain->addObserver (&processor);
        gain->addObserver (&control);
    }

    ~Fixture()
    {
        gain->removeObserver (&processor);
        gain->removeObserver (&control);
    }

    Counter processor { true }, control { false };
    ConcurrentParameterSet set;
    Parameter* gain = nullptr;
};

constexpr int eventsPerBlock = 64;

// The events are scheduled outside the timed region; only the pass that
// applies them, tells the processor and hands them on is timed.
void firstStagePerEvent (benchmark::State& state)
{
    Fixture f;
    double v = 0.0;

    for (auto _ : state)
    {
        for (int i = 0; i < eventsPerBlock; ++i)
            f.set.set (f.gain, v += 1.0e-6, nullptr);

        const auto start = std::chrono::steady_clock::now();
        f.set.dispatchRealtimeEvents();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (std::chrono::duration<double> (elapsed).count());
    }

    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * eventsPerBlock);
    state.counters["ns/event"] = benchmark::Counter (static_cast<double> (state.iterations()) * eventsPerBlock,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void emptyDispatch (benchmark::State& state)
{
    Fixture f;

    for (auto _ : state)
        f.set.dispatchRealtimeEvents();
}

void immediateChange (benchmark::State& state)
{
    Fixture f;
    f.set.beginImmediateDispatch();
    double v = 0.0;

    for (auto _ : state)
        f.set.setScaled (f.gain, v += 1.0e-6, &f.control);

    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()));
}
}

namespace
{
using testsupport::allowedCpus;
using testsupport::dispatcherThreadId;
using testsupport::pinThread;

void atomicStoreAndLoad (benchmark::State& state)
{
    std::atomic<double> value { 0.0 };
    double v = 0.0;

    for (auto _ : state)
    {
        value.store (v += 1.0e-9, std::memory_order_release);
        benchmark::DoNotOptimize (value.load (std::memory_order_acquire));
    }
}

void changeThenBlock (benchmark::State& state)
{
    const auto cpus = allowedCpus();
    const auto self = testsupport::currentThreadId();
    Fixture f;
    f.set.endImmediateDispatch();

    pinThread (self, cpus.front());
    pinThread (dispatcherThreadId(), state.range (0) != 0 && cpus.size() > 1 ? cpus.back() : cpus.front());
    double v = 0.0;

    for (auto _ : state)
    {
        f.set.setScaled (f.gain, v = v < 0.9 ? v + 1.0e-9 : 0.0, nullptr);
        f.set.dispatchRealtimeEvents();
    }

    pinThread (self, cpus);
}
}

BENCHMARK (atomicStoreAndLoad)->Name ("ChangePath/AtomicStoreAndLoad");
BENCHMARK (changeThenBlock)->Name ("ChangePath/ChangeAndPrologue/DispatcherSameCore")->Arg (0);
BENCHMARK (changeThenBlock)->Name ("ChangePath/ChangeAndPrologue/DispatcherOtherCore")->Arg (1);
BENCHMARK (firstStagePerEvent)->Name ("FirstStage/PerEvent")->UseManualTime();
BENCHMARK (emptyDispatch)->Name ("FirstStage/EmptyDispatch");
BENCHMARK (immediateChange)->Name ("ImmediateChange/SetScaled");

BENCHMARK_MAIN();
