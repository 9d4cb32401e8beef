// SPDX-License-Identifier: GPL-3.0-or-later

// Threads: one thread at a time is traced, and only it writes the tallies
// below, from inside its own allocations. Whoever reads them does so after
// that thread stopped tracing and was joined (or is that thread), so plain
// variables are enough. The table of loaded code is written before any
// tracing starts and only read while it runs.
//
// Where an allocation comes from is read off its call stack, walked by the
// unwinder from inside the allocation: the frames of this file come first
// (its code sits in a section of its own, so that they can be told apart),
// then the runtime's (operator new, std::string's growth, a sanitizer's
// allocator), then the code that asked.

#include "AllocationOrigins.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>
#include <unwind.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define ALLOCATION_TRACE_HOOKS 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define ALLOCATION_TRACE_HOOKS 1
 #endif
#endif

// The trace's own code: its frames are the first ones of every stack it walks.
#define TRACE_CODE [[gnu::noinline, gnu::section ("allocation_trace_code")]]

extern "C" char __start_allocation_trace_code[];
extern "C" char __stop_allocation_trace_code[];

namespace formattests
{

namespace
{
    enum class Kind
    {
        runtime,
        module,
        program,
        elsewhere
    };

    struct Segment
    {
        uintptr_t start, end;
        Kind kind;
    };

    constexpr int maxSegments = 512;
    Segment segments[maxSegments];
    int numSegments = 0;
    std::string watchedPath;

    constexpr int maxFrames = 48;

    struct Stack
    {
        uintptr_t frames[maxFrames];
        int depth = 0;
        int caller = 0; // the frame that decided whose it is
    };

    // The first stack from each place, for the host's allocations and for the others.
    constexpr int maxPlaces = 4;

    struct Places
    {
        Stack stacks[maxPlaces];
        int count = 0;

        void note (const Stack& stack) noexcept
        {
            const auto caller = stack.frames[stack.caller];

            for (int i = 0; i < count; ++i)
                if (stacks[i].frames[stacks[i].caller] == caller)
                    return;

            if (count < maxPlaces)
                stacks[count++] = stack;
        }
    };

    thread_local bool tracing = false;
    thread_local bool insideTrace = false;

    long counts[4] = {};
    long untraced = 0;
    Places notTheHosts, hosts;

    bool isRuntime (const char* path)
    {
        const char* names[] = { "libc.so", "libstdc++.so", "libgcc_s.so", "libm.so", "ld-linux",
                                "libasan.so", "libubsan.so", "libtsan.so", "linux-vdso.so" };
        const char* slash = std::strrchr (path, '/');
        const char* base = slash != nullptr ? slash + 1 : path;

        for (const auto* name : names)
            if (std::strncmp (base, name, std::strlen (name)) == 0)
                return true;

        return false;
    }

    std::string canonical (const char* path)
    {
        std::unique_ptr<char, decltype (&std::free)> resolved (realpath (path, nullptr), &std::free);
        return resolved != nullptr ? std::string (resolved.get()) : std::string (path);
    }

    // The program comes first, then the libraries.
    int noteSegments (dl_phdr_info* info, size_t, void* objectsSeen)
    {
        const auto first = (*static_cast<int*> (objectsSeen))++ == 0;
        Kind kind = Kind::elsewhere;

        if (first)
            kind = Kind::program;
        else if (info->dlpi_name == nullptr)
            kind = Kind::elsewhere;
        else if (! watchedPath.empty() && canonical (info->dlpi_name) == watchedPath)
            kind = Kind::module;
        else if (isRuntime (info->dlpi_name))
            kind = Kind::runtime;

        for (int i = 0; i < info->dlpi_phnum && numSegments < maxSegments; ++i)
        {
            const auto& header = info->dlpi_phdr[i];

            if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0)
                segments[numSegments++] = { info->dlpi_addr + header.p_vaddr, info->dlpi_addr + header.p_vaddr + header.p_memsz, kind };
        }

        return 0;
    }

    // Code that was not loaded when watching began is nobody's we know.
    TRACE_CODE Kind kindOf (uintptr_t address) noexcept
    {
        for (int i = 0; i < numSegments; ++i)
            if (address >= segments[i].start && address < segments[i].end)
                return segments[i].kind;

        return Kind::elsewhere;
    }

    TRACE_CODE bool isTraceCode (uintptr_t address) noexcept
    {
        return address >= (uintptr_t) __start_allocation_trace_code && address < (uintptr_t) __stop_allocation_trace_code;
    }

    TRACE_CODE _Unwind_Reason_Code noteFrame (_Unwind_Context* context, void* stack) noexcept
    {
        auto& s = *static_cast<Stack*> (stack);

        if (s.depth == maxFrames)
            return _URC_END_OF_STACK;

        // A return address; one byte back is inside the call.
        s.frames[s.depth++] = (uintptr_t) _Unwind_GetIP (context) - 1;
        return _URC_NO_REASON;
    }

    TRACE_CODE void noteAllocation() noexcept
    {
        if (! tracing)
            return;

        if (insideTrace)
        {
            ++untraced;
            return;
        }

        insideTrace = true;
        Stack stack;
        _Unwind_Backtrace (noteFrame, &stack);

        auto kind = Kind::elsewhere;

        for (int i = 0; i < stack.depth; ++i)
        {
            if (isTraceCode (stack.frames[i]))
                continue;

            kind = kindOf (stack.frames[i]);
            stack.caller = i;

            if (kind != Kind::runtime)
                break;
        }

        // A stack that never leaves the runtime is counted as elsewhere.
        if (kind == Kind::runtime)
            kind = Kind::elsewhere;

        if (stack.depth > 0)
            (kind == Kind::program ? hosts : notTheHosts).note (stack);

        ++counts[(int) kind];
        insideTrace = false;
    }

    std::string describe (const Stack& stack)
    {
        std::string text;

        for (int i = 0; i < stack.depth; ++i)
        {
            const auto address = stack.frames[i];

            if (isTraceCode (address))
                continue;

            Dl_info info {};
            text += "    ";

            if (dladdr ((void*) address, &info) == 0 || info.dli_fname == nullptr)
            {
                text += "?\n";
                continue;
            }

            char offset[32];
            std::snprintf (offset, sizeof (offset), "+0x%zx", (size_t) (address - (uintptr_t) info.dli_fbase));
            text += std::string (info.dli_fname) + offset;

            if (info.dli_sname != nullptr)
            {
                int status = 0;
                std::unique_ptr<char, decltype (&std::free)> name (abi::__cxa_demangle (info.dli_sname, nullptr, nullptr, &status), &std::free);
                text += std::string (" ") + (status == 0 ? name.get() : info.dli_sname);
            }

            text += "\n";
        }

        return text;
    }

    std::string describe (const Places& places)
    {
        std::string text;

        for (int i = 0; i < places.count; ++i)
            text += (i > 0 ? "    and from\n" : "") + describe (places.stacks[i]);

        return text;
    }
}

void watchModule (const std::string& path)
{
    watchedPath = path.empty() ? std::string() : canonical (path.c_str());
    numSegments = 0;
    int objectsSeen = 0;
    dl_iterate_phdr (noteSegments, &objectsSeen);

    if (numSegments == maxSegments)
        throw std::runtime_error ("too much code loaded to tell whose an allocation is");

    for (int i = 0; i < numSegments; ++i)
        if (segments[i].kind == Kind::module || path.empty())
            return;

    throw std::runtime_error ("the module is not loaded: " + path);
}

void startTracingThisThread() noexcept
{
    for (auto& count : counts)
        count = 0;

    untraced = 0;
    notTheHosts.count = 0;
    hosts.count = 0;
    tracing = true;
}

void stopTracingThisThread() noexcept
{
    tracing = false;
}

AllocationOrigins tracedAllocations()
{
    AllocationOrigins origins;
    origins.plugin = counts[(int) Kind::module];
    origins.host = counts[(int) Kind::program];
    origins.elsewhere = counts[(int) Kind::elsewhere] + counts[(int) Kind::runtime];
    origins.untraced = untraced;
    origins.notTheHostsStacks = describe (notTheHosts);
    origins.hostsStacks = describe (hosts);
    return origins;
}

} // namespace formattests

#if ALLOCATION_TRACE_HOOKS

// The sanitizer's allocator serves every allocation and calls this in it.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));

namespace
{
TRACE_CODE void onAllocation (const volatile void*, size_t) noexcept
{
    formattests::noteAllocation();
}

void onRelease (const volatile void*) noexcept {}

[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocation, onRelease);
}

#else

// In place of the C library's allocating functions: its own entry points
// do the work. Releasing needs nothing of ours.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);

    TRACE_CODE void* malloc (size_t size) noexcept
    {
        formattests::noteAllocation();
        return __libc_malloc (size);
    }

    TRACE_CODE void* calloc (size_t count, size_t size) noexcept
    {
        formattests::noteAllocation();
        return __libc_calloc (count, size);
    }

    TRACE_CODE void* realloc (void* p, size_t size) noexcept
    {
        formattests::noteAllocation();
        return __libc_realloc (p, size);
    }

    TRACE_CODE void* memalign (size_t alignment, size_t size) noexcept
    {
        formattests::noteAllocation();
        return __libc_memalign (alignment, size);
    }

    TRACE_CODE void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        formattests::noteAllocation();
        return __libc_memalign (alignment, size);
    }

    TRACE_CODE int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        formattests::noteAllocation();
        auto* p = __libc_memalign (alignment, size);

        if (p == nullptr)
            return ENOMEM;

        *result = p;
        return 0;
    }
}

#endif
