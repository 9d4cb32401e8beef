// Per-event cost of the first stage on the calling thread, the per-block cost
// of a dispatchRealtimeEvents() with nothing queued, and a whole immediate-mode
// change as a control makes it.

#include "parameters/ConcurrentParameterSet.h"
#include "parameters/FloatParameter.h"
#include "parameters/ParameterObserver.h"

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

BENCHMARK (firstStagePerEvent)->Name ("FirstStage/PerEvent")->UseManualTime();
BENCHMARK (emptyDispatch)->Name ("FirstStage/EmptyDispatch");
BENCHMARK (immediateChange)->Name ("ImmediateChange/SetScaled");

BENCHMARK_MAIN();
