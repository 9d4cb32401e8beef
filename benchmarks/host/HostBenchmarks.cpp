// SPDX-License-Identifier: GPL-3.0-or-later

// What a host sees of a module, side by side with other modules in the same
// run: the time effEditOpen takes, and how often the module's threads wake
// while it sits idle or processes at real-time pace.
//
// Every measurement runs in a child process of its own, so each module has
// the process to itself (no second framework polling beside it) and a first
// open is a true first open. The figures are counters:
//
//   BM_EditOpenFirst    first_ms: the first opening in a fresh process
//                       (effEditGetRect, a window, effEditOpen), pause_ms
//                       after the effect was created; median of 5 processes
//   BM_EditOpenRepeated median_ms, max_ms over 20 openings after a first one
//   BM_Memory           resident memory that loading the first instance
//                       adds to the process, 16 open and prepared instances
//                       (module included), and each further one (16 to 64),
//                       less what the host keeps per instance (measured with
//                       an effect that holds nothing)
//   BM_ScanCycle        a host's scan of a module, dlopen, create, open, the
//                       questions a scan asks, close, dlclose, each in a fresh
//                       process on 1 or 4 CPUs; the modules take turns, 20
//                       cycles each, medians of the whole cycle and its parts
//   BM_ChangeEveryBlock ns per processReplacing call at 16, 32 and 512
//                       frames, with parameter 0 set before every block (a
//                       new value each time, or the same one) and without;
//                       the modules take turns, ours with its Valley Size
//                       opened halfway so that it filters
//   BM_Wakeups          wake-ups per second per thread (voluntary context
//                       switches, from /proc) over 3 s: idle, idle once an
//                       editor has been opened and closed, or with a host
//                       audio thread calling processReplacing at real-time pace
//
// The modules: this build's, BRISVANTOLUMEN_BASELINE_MODULE when set (to
// compare with an earlier build), and the installed peers that exist.

#include "Vst2Host.h"
#include "benchmarks/support/ResidentMemory.h"
#include "benchmarks/support/RunBenchmarks.h"
#include "tests/editor/XvfbServer.h"
#include "tests/support/ThreadPlacement.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using benchsupport::residentMegabytes;

using Clock = std::chrono::steady_clock;

struct Module
{
    std::string name, path;
};

std::vector<Module> modules (bool editors)
{
    std::vector<Module> found { { "brisvantolumen", BRISVANTOLUMEN_MODULE_PATH } };

    if (const char* baseline = std::getenv ("BRISVANTOLUMEN_BASELINE_MODULE"))
        found.push_back ({ "baseline", baseline });

    std::vector<Module> peers;

    if (editors)
    {
        peers.push_back ({ "iem-multieq", "/usr/lib/vst/iem.at/libMultiEQ.so" });
        peers.push_back ({ "dpf-3bandeq", "/usr/lib/vst/3BandEQ-vst.so" });
    }
    else
    {
        peers.push_back ({ "lsp-para-eq-x16", "/usr/lib/vst/lsp-plugins/para-equalizer-x16-stereo.so" });
        peers.push_back ({ "dpf-3bandeq", "/usr/lib/vst/3BandEQ-vst.so" });
    }

    for (const auto& peer : peers)
        if (access (peer.path.c_str(), R_OK) == 0)
            found.push_back (peer);

    return found;
}

// The JUCE-built peer too: what JUCE's own threads do after an editor closed.
std::vector<Module> wakeupModules()
{
    auto found = modules (false);

    for (const auto& module : modules (true))
        if (module.name == "iem-multieq")
            found.push_back (module);

    return found;
}

int ignoreXError (Display*, XErrorEvent*) { return 0; }

/** Runs work in a child process and returns the numbers it wrote; empty if it failed. */
std::vector<double> inChild (const std::function<std::vector<double>()>& work)
{
    int fds[2];

    if (pipe (fds) != 0)
        return {};

    const auto pid = fork();

    if (pid == 0)
    {
        close (fds[0]);
        const auto values = work();
        [[maybe_unused]] auto written = write (fds[1], values.data(), values.size() * sizeof (double));
        close (fds[1]);
        _exit (values.empty() ? 1 : 0);
    }

    close (fds[1]);
    std::vector<double> values;
    double value = 0.0;

    while (read (fds[0], &value, sizeof (value)) == (ssize_t) sizeof (value))
        values.push_back (value);

    close (fds[0]);
    int status = 0;
    waitpid (pid, &status, 0);
    return WIFEXITED (status) && WEXITSTATUS (status) == 0 ? values : std::vector<double>();
}

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** Opens and closes the module's editor in a window of this process, as a
    host does: effEditGetRect, a window of that size, effEditOpen. The times
    from asking for the size until effEditOpen returned. */
std::vector<double> editOpenTimes (const std::string& path, int pauseMs, int opens)
{
    XSetErrorHandler (ignoreXError);
    auto plugin = vst2::Plugin::load (path);
    plugin->open();
    plugin->setSampleRate (44100.0);
    plugin->setBlockSize (512);
    plugin->resume();

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));

    std::vector<double> times;

    for (int i = 0; i < opens; ++i)
    {
        const auto start = Clock::now();
        const auto rect = plugin->editGetRect();
        const int width = rect ? std::max (1, rect->right - rect->left) : 400;
        const int height = rect ? std::max (1, rect->bottom - rect->top) : 300;
        const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0,
                                                 (unsigned) width, (unsigned) height, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
        plugin->editOpen (reinterpret_cast<void*> (window));
        times.push_back (millisecondsSince (start));
        XSetErrorHandler (ignoreXError);

        // Let it paint, as a host's idle calls would.
        for (int idle = 0; idle < 3; ++idle)
        {
            plugin->editIdle();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        plugin->editClose();
        XDestroyWindow (display, window);
        XSync (display, False);
    }

    plugin.reset();
    XCloseDisplay (display);
    return times;
}

void BM_EditOpenFirst (benchmark::State& state, Module module, int pauseMs)
{
    std::vector<double> firsts;

    for (auto _ : state)
    {
        const auto times = inChild ([&] { return editOpenTimes (module.path, pauseMs, 1); });

        if (times.empty())
        {
            state.SkipWithError ("the module did not open its editor");
            return;
        }

        firsts.push_back (times.front());
    }

    std::sort (firsts.begin(), firsts.end());
    state.counters["first_ms"] = firsts[firsts.size() / 2];
    state.counters["first_max_ms"] = firsts.back();
}

void BM_EditOpenRepeated (benchmark::State& state, Module module)
{
    std::vector<double> times;

    for (auto _ : state)
    {
        times = inChild ([&] { return editOpenTimes (module.path, 300, 21); });

        if (times.size() < 2)
        {
            state.SkipWithError ("the module did not open its editor");
            return;
        }
    }

    times.erase (times.begin());
    std::sort (times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
}

//==============================================================================
struct ThreadSample
{
    std::string name;
    long wakeups;
};

/** Voluntary context switches of every thread of a process, by thread id. */
std::map<long, ThreadSample> threadsOf (pid_t pid)
{
    std::map<long, ThreadSample> threads;
    const auto folder = "/proc/" + std::to_string (pid) + "/task";

    if (auto* dir = opendir (folder.c_str()))
    {
        while (auto* entry = readdir (dir))
        {
            if (entry->d_name[0] == '.')
                continue;

            const auto task = folder + "/" + entry->d_name;
            ThreadSample sample { {}, 0 };
            std::ifstream comm (task + "/comm");
            std::getline (comm, sample.name);
            std::ifstream status (task + "/status");

            for (std::string line; std::getline (status, line);)
                if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                    sample.wakeups = std::stol (line.substr (line.find (':') + 1));

            threads[std::stol (entry->d_name)] = sample;
        }

        closedir (dir);
    }

    return threads;
}

enum class Activity
{
    idle,
    idleAfterEditor,
    processing
};

void BM_Wakeups (benchmark::State& state, Module module, Activity activity)
{
    const bool processing = activity == Activity::processing;

    constexpr double seconds = 3.0;
    std::map<std::string, double> perThread;

    for (auto _ : state)
    {
        int ready[2], done[2];

        if (pipe (ready) != 0 || pipe (done) != 0)
        {
            state.SkipWithError ("no pipe");
            return;
        }

        const auto pid = fork();

        if (pid == 0)
        {
            close (ready[0]);
            close (done[1]);
            prctl (PR_SET_NAME, "host main");

            auto plugin = vst2::Plugin::load (module.path);
            plugin->open();
            plugin->setSampleRate (44100.0);
            plugin->setBlockSize (512);
            plugin->resume();

            if (activity == Activity::idleAfterEditor)
            {
                XSetErrorHandler (ignoreXError);

                if (auto* display = XOpenDisplay (nullptr))
                {
                    const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 400, 300, 0, 0, 0);
                    XMapWindow (display, window);
                    XSync (display, False);
                    plugin->editGetRect();
                    plugin->editOpen (reinterpret_cast<void*> (window));

                    for (int idle = 0; idle < 5; ++idle)
                    {
                        plugin->editIdle();
                        std::this_thread::sleep_for (std::chrono::milliseconds (20));
                    }

                    plugin->editClose();
                    XDestroyWindow (display, window);
                    XCloseDisplay (display);
                }
            }

            std::atomic<bool> running { processing };
            std::thread audio;

            if (processing)
            {
                audio = std::thread ([&] {
                    pthread_setname_np (pthread_self(), "host audio");
                    std::vector<float> left (512), right (512), outLeft (512), outRight (512);
                    float* inputs[] = { left.data(), right.data() };
                    float* outputs[] = { outLeft.data(), outRight.data() };
                    const auto period = std::chrono::microseconds (512 * 1000000LL / 44100);
                    auto next = Clock::now();
                    unsigned noise = 1;

                    while (running.load (std::memory_order_relaxed))
                    {
                        for (int i = 0; i < 512; ++i)
                        {
                            noise = noise * 1664525u + 1013904223u;
                            left[(size_t) i] = right[(size_t) i] = (float) (noise >> 8) / 16777216.0f - 0.5f;
                        }

                        plugin->processReplacing (inputs, outputs, 512);
                        next += period;
                        std::this_thread::sleep_until (next);
                    }
                });
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (500));
            char byte = 1;
            [[maybe_unused]] auto w = write (ready[1], &byte, 1);
            [[maybe_unused]] auto r = read (done[0], &byte, 1);

            running = false;

            if (audio.joinable())
                audio.join();

            plugin.reset();
            _exit (0);
        }

        close (ready[1]);
        close (done[0]);
        char byte = 0;
        const bool started = read (ready[0], &byte, 1) == 1;
        const auto before = threadsOf (pid);
        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        const auto after = threadsOf (pid);
        [[maybe_unused]] auto w = write (done[1], &byte, 1);
        close (ready[0]);
        close (done[1]);
        waitpid (pid, nullptr, 0);

        if (! started)
        {
            state.SkipWithError ("the module did not load");
            return;
        }

        perThread.clear();
        double total = 0.0;

        int unnamed = 0;

        for (const auto& [tid, sample] : after)
        {
            const auto earlier = before.find (tid);
            const auto wakeups = (double) (sample.wakeups - (earlier != before.end() ? earlier->second.wakeups : 0)) / seconds;

            // Threads that never set a name carry the main thread's.
            const auto name = tid == pid                   ? std::string ("host main")
                              : sample.name == "host main" ? "unnamed " + std::to_string (++unnamed)
                                                           : sample.name;
            perThread[name] += wakeups;
            total += wakeups;
        }

        perThread["(process total)"] = total;
    }

    for (const auto& [name, rate] : perThread)
        state.counters[name] = rate;
}

/** Resident memory in MB: { the first instance, 16 instances, each further one (16 to 64) }. */
std::vector<double> residentGrowth (const std::string& path)
{
    return inChild ([&] {
        const double empty = residentMegabytes();
        std::vector<std::unique_ptr<vst2::Plugin>> plugins;
        std::map<int, double> resident;

        for (int count = 1; count <= 64; ++count)
        {
            plugins.push_back (vst2::Plugin::load (path));
            plugins.back()->open();
            plugins.back()->setSampleRate (44100.0);
            plugins.back()->setBlockSize (512);
            plugins.back()->resume();

            // Long enough for what a module starts in the background to show.
            if (count == 1 || count == 16 || count == 64)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (1000));
                resident[count] = residentMegabytes();
            }
        }

        return std::vector<double> { resident[1] - empty, resident[16] - empty, (resident[64] - resident[16]) / 48.0 };
    });
}

// The host's own share (its record of each instance's calls), measured with
// an effect that holds nothing; zero when that module is not built.
const std::vector<double>& hostShare()
{
    static const auto share = [] {
#ifdef HOST_ONLY_MODULE_PATH
        auto figures = residentGrowth (HOST_ONLY_MODULE_PATH);

        if (figures.size() == 3)
            return figures;
#endif
        return std::vector<double> (3, 0.0);
    }();

    return share;
}

void BM_Memory (benchmark::State& state, Module module)
{
    std::vector<double> figures;

    for (auto _ : state)
    {
        figures = residentGrowth (module.path);

        if (figures.size() != 3)
        {
            state.SkipWithError ("the module did not load");
            return;
        }
    }

    // What the module adds, the host's share taken off.
    const auto& host = hostShare();
    state.counters["first_instance_MB"] = figures[0] - host[0];
    state.counters["sixteen_instances_MB"] = figures[1] - host[1];
    state.counters["each_further_instance_KB"] = (figures[2] - host[2]) * 1024.0;
    state.counters["host_share_16_MB"] = host[1];
}

//==============================================================================
std::vector<int> firstCpus (size_t count)
{
    auto cpus = testsupport::allowedCpus();
    cpus.resize (std::min (count, cpus.size()));
    return cpus;
}

void pinProcess (const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO (&set);

    for (auto cpu : cpus)
        CPU_SET (size_t (cpu), &set);

    sched_setaffinity (0, sizeof (set), &set);
}

/** One scan as hosts do it at start-up, in a fresh process on the given
    CPUs: { create (dlopen to the answers), close (effClose to dlclose), whole }. */
std::vector<double> scanCycle (const std::string& path, const std::vector<int>& cpus)
{
    return inChild ([&] {
        pinProcess (cpus);
        const auto start = Clock::now();
        auto module = vst2::Module::load (path);
        auto plugin = std::make_unique<vst2::Plugin> (module);
        plugin->open();
        plugin->effectName();
        plugin->vendorString();
        plugin->productString();
        plugin->vendorVersion();
        plugin->category();
        plugin->canDo ("receiveVstEvents");
        const auto created = Clock::now();
        plugin->close();
        plugin.reset();
        module.reset();
        const auto closed = Clock::now();
        const auto ms = [] (Clock::duration d) { return std::chrono::duration<double, std::milli> (d).count(); };
        return std::vector<double> { ms (created - start), ms (closed - created), ms (closed - start) };
    });
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void BM_ScanCycle (benchmark::State& state, size_t numCpus)
{
    const auto cpus = firstCpus (numCpus);
    auto all = modules (true);

    for (const auto& module : modules (false))
        if (std::none_of (all.begin(), all.end(), [&] (const Module& m) { return m.name == module.name; }))
            all.push_back (module);

    std::map<std::string, std::array<std::vector<double>, 3>> times;

    for (auto _ : state)
    {
        for (int cycle = 0; cycle < 20; ++cycle)
        {
            for (const auto& module : all)
            {
                const auto figures = scanCycle (module.path, cpus);

                if (figures.size() != 3)
                {
                    state.SkipWithError (("no scan of " + module.name).c_str());
                    return;
                }

                for (size_t i = 0; i < 3; ++i)
                    times[module.name][i].push_back (figures[i]);
            }
        }
    }

    state.counters["cpus"] = (double) cpus.size();

    for (const auto& [name, parts] : times)
    {
        state.counters[name + "_ms"] = median (parts[2]);
        state.counters[name + "_create_ms"] = median (parts[0]);
        state.counters[name + "_close_ms"] = median (parts[1]);
    }
}

//==============================================================================
/** ns per processReplacing call of `frames` frames: { with a change of
    parameter 0 before each, without }. Blocks alternate in runs of 256. A
    sweep sets a new value every block; otherwise the host sends the same
    value every block, as many hosts do while automation is read. */
std::vector<double> blockCosts (const std::string& path, int frames, bool sweep)
{
    return inChild ([&] {
        pinProcess (firstCpus (1));
        auto plugin = vst2::Plugin::load (path);
        plugin->open();
        plugin->setSampleRate (48000.0);
        plugin->setBlockSize (frames);
        plugin->resume();

        // At its default Valley Size the filter passes the input untouched
        // and costs next to nothing; opened, it filters, as in use.
        for (int i = 0; i < plugin->numParameters(); ++i)
            if (plugin->parameterName (i) == "Valley Size")
                plugin->setParameter (i, 0.5f);

        std::vector<std::vector<float>> in ((size_t) std::max (1, plugin->numInputs()), std::vector<float> ((size_t) frames)),
            out ((size_t) std::max (1, plugin->numOutputs()), std::vector<float> ((size_t) frames));
        std::vector<float*> inputs, outputs;

        for (auto& channel : in)
            inputs.push_back (channel.data());

        for (auto& channel : out)
            outputs.push_back (channel.data());

        unsigned noise = 1;

        for (auto& channel : in)
            for (auto& sample : channel)
            {
                noise = noise * 1664525u + 1013904223u;
                sample = (float) (noise >> 8) / 16777216.0f - 0.5f;
            }

        constexpr int run = 256, rounds = 400;
        std::vector<double> changed, still;
        float value = 0.25f;

        for (int round = 0; round < rounds; ++round)
        {
            for (bool change : { true, false })
            {
                const auto start = Clock::now();

                for (int block = 0; block < run; ++block)
                {
                    if (change)
                    {
                        // A slow sweep, as automation is: a new value every block.
                        if (sweep)
                            value = value < 0.75f ? value + 0.0001f : 0.25f;

                        plugin->setParameter (0, value);
                    }

                    plugin->processReplacing (inputs.data(), outputs.data(), frames);
                }

                (change ? changed : still).push_back (std::chrono::duration<double, std::nano> (Clock::now() - start).count() / run);
            }
        }

        return std::vector<double> { median (changed), median (still) };
    });
}

void BM_ChangeEveryBlock (benchmark::State& state, int frames, bool sweep)
{
    std::vector<Module> all;

    for (const auto& module : modules (false))
        if (module.name != "lsp-para-eq-x16")
            all.push_back (module);

    std::map<std::string, std::array<std::vector<double>, 2>> costs;

    for (auto _ : state)
    {
        for (int turn = 0; turn < 5; ++turn)
        {
            for (const auto& module : all)
            {
                const auto figures = blockCosts (module.path, frames, sweep);

                if (figures.size() != 2)
                {
                    state.SkipWithError (("no blocks from " + module.name).c_str());
                    return;
                }

                costs[module.name][0].push_back (figures[0]);
                costs[module.name][1].push_back (figures[1]);
            }
        }
    }

    for (const auto& [name, figures] : costs)
    {
        state.counters[name + "_changed_ns"] = median (figures[0]);
        state.counters[name + "_still_ns"] = median (figures[1]);
    }
}

void registerBenchmarks()
{
    for (const auto& module : modules (true))
    {
        for (int pause : { 0, 500 })
            benchmark::RegisterBenchmark (("BM_EditOpenFirst/" + module.name + "/pause_ms:" + std::to_string (pause)).c_str(),
                                          BM_EditOpenFirst, module, pause)
                ->Iterations (5)
                ->Unit (benchmark::kMillisecond);

        benchmark::RegisterBenchmark (("BM_EditOpenRepeated/" + module.name).c_str(), BM_EditOpenRepeated, module)
            ->Iterations (1)
            ->Unit (benchmark::kMillisecond);
    }

    for (const auto& module : modules (false))
        benchmark::RegisterBenchmark (("BM_Memory/" + module.name).c_str(), BM_Memory, module)
            ->Iterations (1)
            ->Unit (benchmark::kMillisecond);

    for (size_t cpus : { size_t (1), size_t (4) })
        benchmark::RegisterBenchmark (("BM_ScanCycle/cpus:" + std::to_string (cpus)).c_str(), BM_ScanCycle, cpus)
            ->Iterations (1)
            ->Unit (benchmark::kMillisecond);

    for (bool sweep : { true, false })
        for (int frames : { 16, 32, 512 })
            benchmark::RegisterBenchmark (("BM_ChangeEveryBlock/" + std::string (sweep ? "sweep" : "same_value") + "/frames:" + std::to_string (frames)).c_str(),
                                          BM_ChangeEveryBlock, frames, sweep)
                ->Iterations (1)
                ->Unit (benchmark::kMillisecond);

    for (const auto& module : wakeupModules())
        for (auto [activity, name] : { std::pair (Activity::idle, "idle"),
                                       std::pair (Activity::idleAfterEditor, "idle_after_editor_closed"),
                                       std::pair (Activity::processing, "processing") })
            benchmark::RegisterBenchmark (("BM_Wakeups/" + module.name + "/" + name).c_str(), BM_Wakeups, module, activity)
                ->Iterations (1)
                ->Unit (benchmark::kMillisecond);
}

} // namespace

int main (int argc, char** argv)
{
    editor_test::XvfbServer server;

    if (! server.isRunning())
    {
        std::fprintf (stderr, "could not start Xvfb (Debian package xvfb)\n");
        return 1;
    }

    registerBenchmarks();
    return benchsupport::runBenchmarks (argc, argv);
}
