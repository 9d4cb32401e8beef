#include "TestSupport.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

namespace
{
    thread_local long threadAllocations = 0;
    std::atomic<long> liveBlocks { 0 };

    void* allocate (std::size_t size)
    {
        ++threadAllocations;
        liveBlocks.fetch_add (1, std::memory_order_relaxed);

        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        ++threadAllocations;
        liveBlocks.fetch_add (1, std::memory_order_relaxed);
        const auto a = static_cast<std::size_t> (alignment);

        if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
            return p;

        throw std::bad_alloc();
    }

    void release (void* p) noexcept
    {
        if (p == nullptr)
            return;

        liveBlocks.fetch_sub (1, std::memory_order_relaxed);
        std::free (p);
    }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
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

namespace marovel::test
{
    long allocationsOnThisThread() noexcept
    {
        return threadAllocations;
    }

    long liveAllocations() noexcept
    {
        return liveBlocks.load (std::memory_order_relaxed);
    }

    void runWithWatchdog (std::chrono::milliseconds limit, const std::function<void()>& body)
    {
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;

        std::thread runner ([&]
        {
            body();
            const std::lock_guard<std::mutex> guard (lock);
            done = true;
            finished.notify_all();
        });

        {
            std::unique_lock<std::mutex> guard (lock);

            if (! finished.wait_for (guard, limit, [&] { return done; }))
            {
                std::fprintf (stderr, "watchdog: test body still running after %lld ms, aborting\n",
                              static_cast<long long> (limit.count()));
                std::abort();
            }
        }

        runner.join();
    }

    bool waitUntil (const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        while (! predicate())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return predicate();

            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        return true;
    }
}
