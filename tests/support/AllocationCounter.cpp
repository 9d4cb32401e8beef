// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{

// Replaces the global operator new and delete with versions on malloc and free that count as they
// go. The forms of new lead to allocate or allocateAligned, which count before they ask for
// memory; the forms of delete lead to release. The count read by allocationsOnThisThread is
// thread-local and only grows, so it needs no atomic. The one read by liveAllocations is shared,
// because a block may be given back by another thread than the one that took it.
thread_local long threadAllocations = 0;

// Relaxed: a plain counter; tests compare it before and after the work they
// measure, once the threads doing that work have been joined.
std::atomic<long> liveBlocks { 0 };

// A place for a debugger's breakpoint.
[[gnu::noinline]] void countAllocation() noexcept
{
    ++threadAllocations;
    liveBlocks.fetch_add (1, std::memory_order_relaxed);
}

void* allocate (std::size_t size)
{
    countAllocation();

    // malloc may answer a request for 0 bytes with null, which would look like a failure here, so
    // a zero-size new asks for 1 byte.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    countAllocation();
    const auto a = static_cast<std::size_t> (alignment);

    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 20 bytes at alignment 16 become (20 + 15) / 16 * 16 = 32.
    if (auto* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;

    throw std::bad_alloc();
}

void* allocateOrNull (std::size_t size) noexcept
{
    // The nothrow forms report failure as null, and an exception leaving this noexcept function
    // would end the program.
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void release (void* p) noexcept
{
    // Deleting null is allowed and no block was counted for it, so the live count must stay as it
    // is.
    if (p == nullptr)
        return;

    liveBlocks.fetch_sub (1, std::memory_order_relaxed);
    // free takes memory from malloc and from aligned_alloc alike, so the aligned deletes can end
    // here too.
    std::free (p);
}

} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

namespace testsupport
{

long allocationsOnThisThread() noexcept
{
    return threadAllocations;
}

long liveAllocations() noexcept
{
    return liveBlocks.load (std::memory_order_relaxed);
}

} // namespace testsupport
