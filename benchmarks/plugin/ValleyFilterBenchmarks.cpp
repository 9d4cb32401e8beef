// SPDX-License-Identifier: GPL-3.0-or-later

#include "BenchmarkSupport.h"
#include "plugin/dsp/StereoQuads.h"
#include "tests/plugin/dsp/KernelTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

using namespace valleybench;

namespace
{
// The filtering step itself.
void valleyKernel (benchmark::State& state)
{
    const auto frames = (int) state.range (0);
    Setup setup (frames);

    for (auto _ : state)
    {
        setup.refill();
        // Filters in place, which is why the input is copied back before each pass. The
        // coefficients stay as Setup computed them.
        setup.kernel.process (setup.channelPointers(), 2, frames);
        benchmark::DoNotOptimize (setup.left.data());
        benchmark::ClobberMemory();
    }

    countFrames (state, frames);
}

// Valley Size jumping across its range every block, so that the corners glide
// in steps all the time: the most a block can cost.
void valleyKernelJumping (benchmark::State& state)
{
    const auto frames = (int) state.range (0);
    Setup setup (frames);
    bool wide = false;

    for (auto _ : state)
    {
        // Flipping before use gives 100 in the first iteration, 5 in the second and so on, so no
        // block repeats the value of the one before.
        wide = ! wide;
        setup.valleySize.setValue (wide ? 100.0 : 5.0);
        // Has to follow setValue() and precede process(), or the block would run with the corners
        // of the previous setting. Its cost is part of the measured time.
        setup.kernel.recalculateCoefficients (44100.0);
        setup.refill();
        setup.kernel.process (setup.channelPointers(), 2, frames);
        benchmark::DoNotOptimize (setup.left.data());
        benchmark::ClobberMemory();
    }

    countFrames (state, frames);
}

// The same arithmetic as a plain loop, one channel after the other: the
// reference the kernel's tests compare against.
void plainLoop (benchmark::State& state)
{
    const auto frames = (int) state.range (0);
    Setup setup (frames);
    kerneltest::ReferenceFilter reference;

    for (auto _ : state)
    {
        setup.refill();
        // Takes the coefficients that Setup had the kernel compute, so both loops run the same
        // filter and differ only in how they run it.
        reference.process (setup.kernel.highPassCoefficients, setup.kernel.lowPassCoefficients,
                           setup.channelPointers(), 2, frames);
        benchmark::DoNotOptimize (setup.left.data());
        benchmark::ClobberMemory();
    }

    countFrames (state, frames);
}

#if defined(__SSE2__)
// The latency floor: the four recurrences' feedback chain alone, y <- (x - a1 y[n-1]) - a2 y[n-2],
// with the same loads and stores as the kernel but no feed-forward terms.
void dependencyChain (benchmark::State& state)
{
    const auto frames = (int) state.range (0);
    Setup setup (frames);
    const auto* hp = setup.kernel.highPassCoefficients;
    const auto* lp = setup.kernel.lowPassCoefficients;
    // Lanes 0 and 1 carry the high-pass, lanes 2 and 3 the low-pass. Elements 2 and 3 of each
    // coefficient array are the feedback terms a1 and a2.
    const auto a1 = _mm_setr_ps (hp[2], hp[2], lp[2], lp[2]);
    const auto a2 = _mm_setr_ps (hp[3], hp[3], lp[3], lp[3]);
    // y0 holds y[n-1] and y1 holds y[n-2]. They live outside the loop, so the recurrence runs on
    // from one block to the next.
    auto y0 = _mm_setzero_ps();
    auto y1 = _mm_setzero_ps();

    const auto step = [&] (__m128 x) noexcept {
        const auto y = _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (a1, y0)), _mm_mul_ps (a2, y1));
        // The older output must be saved before y0 is overwritten, or both delays would hold the
        // same sample.
        y1 = y0;
        y0 = y;
        // Adds the low-pass lanes onto the high-pass ones: y = (1, 2, 3, 4) gives 1 + 3 = 4 in
        // lane 0 and 2 + 4 = 6 in lane 1.
        return _mm_add_ps (_mm_movehl_ps (y, y), y);
    };

    for (auto _ : state)
    {
        setup.refill();
        auto* left = setup.left.data();
        stepStereoQuads (left, setup.right.data(), frames, step);
        benchmark::DoNotOptimize (left);
        benchmark::ClobberMemory();
    }

    countFrames (state, frames);
}

BENCHMARK (dependencyChain)->Apply (blockSizes);
#endif

BENCHMARK (valleyKernel)->Apply (blockSizes);
BENCHMARK (valleyKernelJumping)->Apply (blockSizes);
BENCHMARK (plainLoop)->Apply (blockSizes);

// Prints the runs as usual, then ns per frame side by side and the ratios.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            // Skips aggregates such as mean and median, failed runs, and a zero iteration count,
            // which would divide by zero below.
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;

            // Relies on the benchmark's argument being the frame count, as blockSizes registers
            // it. A benchmark without an argument would make std::stod throw.
            const auto frames = std::stod (run.run_name.args);
            // The accumulated time is in seconds over all iterations: 0.5 s for 1000000 iterations
            // of 512 frames is about 0.977 ns per frame.
            const auto ns = run.real_accumulated_time * 1e9 / ((double) run.iterations * frames);
            auto& best = nsPerFrame[run.run_name.function_name][(int) frames];
            // A new map entry starts at 0.0, which stands for no result yet. With repetitions the
            // fastest one stays: 3.2, 3.0, 3.1 leaves 3.0.
            best = best > 0.0 ? std::min (best, ns) : ns;
        }
    }

    void printSummary() const
    {
        // Looks up with find(), since operator[] would insert and cannot be used in a const
        // method. A missing result comes back as 0.0, which the callers test for.
        const auto at = [this] (const char* name, int frames) {
            const auto n = nsPerFrame.find (name);

            if (n == nsPerFrame.end())
                return 0.0;

            const auto f = n->second.find (frames);
            return f == n->second.end() ? 0.0 : f->second;
        };

        std::printf ("\nns per stereo frame       64      512     4096\n");

        for (const auto& entry : nsPerFrame)
        {
            std::printf ("%-20s", entry.first.c_str());

            // These sizes must match blockSizes and the heading above; a result for another size
            // is stored but not printed.
            for (const int frames : { 64, 512, 4096 })
            {
                if (const auto ns = at (entry.first.c_str(), frames); ns > 0.0)
                    std::printf (" %8.3f", ns);
                else
                    std::printf ("        -");
            }

            std::printf ("\n");
        }

        std::printf ("\n");

        for (const int frames : { 64, 512, 4096 })
        {
            // The names looked up here are the function names given to BENCHMARK, so renaming a
            // benchmark means changing its string too.
            const auto kernel = at ("valleyKernel", frames);

            // Without a kernel time, for instance when a filter left it out, there is nothing to
            // form the ratios with.
            if (kernel <= 0.0)
                continue;

            std::printf ("%4d frames:", frames);

            if (const auto juce = at ("juceIirFilters", frames); juce > 0.0)
                std::printf ("  juce::IIRFilter / kernel = %.2fx (aim >= 4)", juce / kernel);
            else
                std::printf ("  juce::IIRFilter comparison not built");

            // Here the kernel is the numerator, unlike in the other two ratios: 1.2 ns against a
            // chain of 1.0 ns prints 1.20x, and lower is better.
            if (const auto chain = at ("dependencyChain", frames); chain > 0.0)
                std::printf ("  kernel / dependency chain = %.2fx (aim <= 1.25)", kernel / chain);

            if (const auto plain = at ("plainLoop", frames); plain > 0.0)
                std::printf ("  plain loop / kernel = %.2fx", plain / kernel);

            std::printf ("\n");
        }
    }

private:
    // Benchmark name, then frames per block, to the best time in nanoseconds per frame.
    std::map<std::string, std::map<int, double>> nsPerFrame;
};
} // namespace

int main (int argc, char** argv)
{
    // Removes the library's own flags from argv, so what is left for the next check is unknown to
    // it.
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // The same reporter has to receive the runs and print the summary, as it collects the times
    // while they are reported.
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
