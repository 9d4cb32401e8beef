// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Linux only: finds the parameter set's dispatcher thread and moves threads
// between CPUs, for tests and benchmarks that starve or separate it.

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport
{

/** The calling thread's kernel id. */
inline long currentThreadId() { return long (syscall (SYS_gettid)); }

/** The kernel id of the set's dispatcher thread, found by its name, or -1. */
inline long dispatcherThreadId()
{
    long found = -1;

    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
        {
            std::ifstream comm (std::string ("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline (comm, name);

            if (name == "VeltrosaAsyncDi")
                found = std::atol (entry->d_name);
        }

        closedir (dir);
    }

    return found;
}

/** The CPUs this process may run on, in ascending order. */
inline std::vector<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    std::vector<int> cpus;

    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        for (size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET (cpu, &set))
                cpus.push_back ((int) cpu);

    return cpus;
}

/** Lets the thread run on these CPUs only; a failure changes nothing. */
inline void pinThread (long tid, const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO (&set);

    for (auto cpu : cpus)
        CPU_SET ((size_t) cpu, &set);

    (void) sched_setaffinity (pid_t (tid), sizeof (set), &set);
}

inline void pinThread (long tid, int cpu) { pinThread (tid, std::vector<int> { cpu }); }

} // namespace testsupport
