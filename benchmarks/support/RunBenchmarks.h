// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <benchmark/benchmark.h>

namespace benchsupport
{

/** What BENCHMARK_MAIN() does, for a main() that sets something up first:
    reads the arguments, runs the benchmarks they select and returns the exit
    code (1 for an argument it does not know). */
inline int runBenchmarks (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchsupport
