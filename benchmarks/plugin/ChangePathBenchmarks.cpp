// SPDX-License-Identifier: GPL-3.0-or-later

// What a parameter change costs the audio thread, against a plain atomic
// store and load; block times while other threads change, restore and starve
// the dispatcher thread; memory after a storm of changes with the dispatcher
// thread starved; and the module's load time against an LSP module's.

#include "plugin/BrisvantolumenAudioProcessor.h"
#include "plugin/dsp/ValleyParameter.h"
#include "tests/support/ThreadPlacement.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

extern char** environ;

namespace
{
constexpr int blockSize = 64;

using testsupport::allowedCpus;
using testsupport::currentThreadId;
using testsupport::dispatcherThreadId;
using testsupport::pinThread;

long residentKilobytes()
{
    std::ifstream status ("/proc/self/status");

    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stol (line.substr (6));

    return -1;
}

// The plug-in as a host drives it, minus the host.
struct Playing
{
    Playing()
    {
        processor.setRateAndBufferSizeDetails (48000.0, blockSize);
        processor.prepareToPlay (48000.0, blockSize);
    }

    ~Playing() { processor.releaseResources(); }

    void block() { processor.processBlock (buffer, midi); }

    BrisvantolumenAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};

// Busy threads at normal priority sharing one CPU with the dispatcher,
// which is pinned there first.
struct Starver
{
    explicit Starver (int cpu)
    {
        pinThread (dispatcherThreadId(), cpu);

        for (int i = 0; i < 8; ++i)
            threads.emplace_back ([this, cpu] {
                pinThread (currentThreadId(), cpu);
                while (running.load (std::memory_order_relaxed))
                {}
            });
    }

    ~Starver()
    {
        running = false;
        for (auto& t : threads)
            t.join();
    }

    std::atomic<bool> running { true };
    std::vector<std::thread> threads;
};

//==============================================================================
void atomicStoreAndLoad (benchmark::State& state)
{
    std::atomic<float> value { 0.0f };
    float v = 0.0f;

    for (auto _ : state)
    {
        value.store (v += 1.0e-7f, std::memory_order_release);
        benchmark::DoNotOptimize (value.load (std::memory_order_acquire));
    }
}

// A block without a change, then one with a change scheduled right
// before it on the same thread; the difference is what the change costs.
void blocks (benchmark::State& state)
{
    const bool withChange = state.range (0) != 0;
    const bool otherCore = state.range (1) != 0;
    const auto cpus = allowedCpus();
    Playing playing;

    pinThread (currentThreadId(), cpus.front());
    pinThread (dispatcherThreadId(), otherCore && cpus.size() > 1 ? cpus.back() : cpus.front());

    float v = 0.0f;

    for (auto _ : state)
    {
        if (withChange)
            playing.processor.setParameter (2, v = v < 0.9f ? v + 1.0e-6f : 0.0f);

        playing.block();
    }

    pinThread (currentThreadId(), cpus);
}

//==============================================================================
// The coefficient update alone after a change of one parameter (a slow
// sweep, a new value every time), as the first stage runs it: Frequency
// moves both corners, Valley Size the high-pass one, Resonance neither.
void coefficientUpdate (benchmark::State& state)
{
    Playing playing;
    auto& processor = playing.processor;
    marovel::Parameter* swept[] = { processor.frequency, processor.resonance, processor.valleySize };
    auto& parameter = *swept[state.range (0)];
    const auto low = parameter.minimum() + 0.25 * (parameter.maximum() - parameter.minimum());
    const auto step = (parameter.maximum() - parameter.minimum()) * 1.0e-6;
    auto value = low;

    for (auto _ : state)
    {
        value = value < parameter.maximum() ? value + step : low;
        parameter.setValue (value);
        processor.kernel.recalculateCoefficients (48000.0);
        benchmark::ClobberMemory();
    }
}

//==============================================================================
// Block times (a change, then the block) on an "audio thread" while two
// host threads change at full speed, a restorer loads chunks and eight
// busy threads starve the dispatcher thread on its CPU.
void blockTimeUnderContention (benchmark::State& state)
{
    const auto cpus = allowedCpus();
    std::vector<double> times;
    times.reserve (1 << 22);

    for (auto _ : state)
    {
        Playing playing;
        auto& processor = playing.processor;
        Starver starver (cpus.back());
        std::atomic<bool> running { true };
        std::vector<std::thread> others;

        for (int index = 0; index < 2; ++index)
            others.emplace_back ([&, index] {
                float v = 0.0f;
                while (running.load (std::memory_order_relaxed))
                    processor.setParameter (index, v = v < 0.9f ? v + 1.0e-6f : 0.0f);
            });

        others.emplace_back ([&] {
            juce::MemoryBlock chunk;
            processor.getStateInformation (chunk);

            while (running.load (std::memory_order_relaxed))
                processor.setStateInformation (chunk.getData(), int (chunk.getSize()));
        });

        times.clear();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (1);
        float v = 0.0f;

        while (times.size() < times.capacity())
        {
            const auto start = std::chrono::steady_clock::now();

            if (start >= end)
                break;

            processor.setParameter (2, v = v < 0.9f ? v + 1.0e-6f : 0.0f);
            playing.block();
            times.push_back (std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count());
        }

        running = false;
        for (auto& t : others)
            t.join();
    }

    std::sort (times.begin(), times.end());
    const auto at = [&] (double q) { return times.empty() ? 0.0 : times[std::min (times.size() - 1, size_t (q * double (times.size())))]; };
    state.counters["blocks"] = double (times.size());
    state.counters["p50_ns"] = at (0.5);
    state.counters["p99.9_ns"] = at (0.999);
    state.counters["max_ns"] = times.empty() ? 0.0 : times.back();
}

//==============================================================================
// 3 M changes from a host thread while blocks run and the dispatcher thread
// is starved: how much the process grows.
void memoryAfterAStorm (benchmark::State& state)
{
    const auto cpus = allowedCpus();
    long growth = 0;

    for (auto _ : state)
    {
        Playing playing;
        auto& processor = playing.processor;
        Starver starver (cpus.back());

        std::atomic<bool> running { true };
        std::thread audio ([&] {
            while (running.load (std::memory_order_relaxed))
                playing.block();
        });

        // Warm: the first blocks and changes touch what they touch once.
        float v = 0.0f;
        for (int i = 0; i < 10000; ++i)
            processor.setParameter (i % 3, v = v < 0.9f ? v + 1.0e-6f : 0.0f);
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

        const auto before = residentKilobytes();

        for (int i = 0; i < 3000000; ++i)
            processor.setParameter (i % 3, v = v < 0.9f ? v + 1.0e-6f : 0.0f);

        growth = residentKilobytes() - before;
        running = false;
        audio.join();
    }

    state.counters["growth_kB"] = double (growth);
}

//==============================================================================
double loadNanoseconds (const std::string& module)
{
    int out[2];
    if (pipe (out) != 0)
        return -1.0;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
    posix_spawn_file_actions_addclose (&actions, out[0]);

    const std::string probe = BRISVANTOLUMEN_LOAD_PROBE;
    char* argv[] = { const_cast<char*> (probe.c_str()), const_cast<char*> (module.c_str()), nullptr };
    pid_t child = 0;
    const auto spawned = posix_spawn (&child, probe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);
    close (out[1]);

    std::string text;
    char buffer[64];
    for (ssize_t n; (n = read (out[0], buffer, sizeof (buffer))) > 0;)
        text.append (buffer, size_t (n));
    close (out[0]);

    int status = 0;
    if (spawned == 0)
        waitpid (child, &status, 0);

    return spawned == 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0 ? std::atof (text.c_str()) : -1.0;
}

void moduleLoad (benchmark::State& state, const std::string& module)
{
    for (auto _ : state)
    {
        const auto ns = loadNanoseconds (module);

        if (ns < 0)
        {
            state.SkipWithError (("cannot load " + module).c_str());
            break;
        }

        state.SetIterationTime (ns * 1.0e-9);
    }
}
}

BENCHMARK (atomicStoreAndLoad)->Name ("Change/AtomicStoreAndLoad");
BENCHMARK (blocks)->Name ("Change/BlockAlone")->Args ({ 0, 0 });
BENCHMARK (blocks)->Name ("Change/BlockWithChange/DispatcherSameCore")->Args ({ 1, 0 });
BENCHMARK (blocks)->Name ("Change/BlockWithChange/DispatcherOtherCore")->Args ({ 1, 1 });
BENCHMARK (coefficientUpdate)->Name ("Change/CoefficientUpdate/frequency_resonance_valley")->DenseRange (0, 2);
BENCHMARK (blockTimeUnderContention)->Name ("Contention/BlockTime")->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (memoryAfterAStorm)->Name ("Storm/3MChangesDispatcherStarved")->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (moduleLoad, brisvantolumen, std::string (BRISVANTOLUMEN_MODULE))
    ->Name ("ModuleLoad/Brisvantolumen/BuildTree")
    ->UseManualTime()
    ->Iterations (20)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (moduleLoad, brisvantolumenStripped, std::string (BRISVANTOLUMEN_STRIPPED_MODULE))
    ->Name ("ModuleLoad/Brisvantolumen/AsInstalled")
    ->UseManualTime()
    ->Iterations (20)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (moduleLoad, lsp, std::string ("/usr/lib/vst/lsp-plugins/comp-delay-stereo.so"))
    ->Name ("ModuleLoad/LspCompDelayStereo")
    ->UseManualTime()
    ->Iterations (20)
    ->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
