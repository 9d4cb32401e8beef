/*  How changes cross threads in the concurrent parameter set.

    Every change is an event that travels through two single-producer,
    single-consumer queues (EventQueue); the rules below keep each queue to one
    producer and one consumer at a time.

    First stage's queue. Producers (host threads, the message thread, a
    restoring thread) push while holding producerLock, which only producers
    take. Exactly one thread consumes at a time: the atomic `consumer` holds its
    id. dispatchRealtimeEvents() claims it with a CAS; if another thread holds
    it, the call returns at once (the audio thread never waits for another
    thread, and that thread applies the events); if the calling thread holds it
    already, this is the nested call that immediate mode makes while the first
    stage hands an event on, and it returns at once too, so the outer pass goes
    on with the next event in order. An owner that has drained the queue gives
    up the claim, then looks at the queue again and claims it anew if something
    is pending. Between giving up and looking, and between a producer's push
    and its claim attempt, each side does an acq_rel read-modify-write on the
    same `handshake` word. Those are totally ordered: if the owner's comes
    first, the producer's attempt sees the claim released; if the producer's
    comes first, the owner's second look sees the push. No event is stranded.
    In immediate mode the scheduling thread (never the audio thread) instead
    waits until it holds the claim, yielding and then sleeping briefly, so that
    the change has been applied when set() returns.

    Second stage's queue. Its producer is whichever thread holds the claim
    (the claim passes with release/acquire, so successive holders are ordered);
    its consumer is the dispatcher thread, which sleeps on a condition variable
    and a wake-up flag tested under its lock (see EventDispatcher), so no
    wake-up is lost.

    Observer lists are guarded per parameter by a short lock that is never held
    during a call; the walk pins the observer it calls, and removeObserver()
    waits for a pinned observer's call to end (see Parameter).

    Apart from wake()'s and the observer list's few-instruction locks, the
    audio thread's path takes no lock, never waits and allocates only when the
    second stage's queue must grow.
*/

#include "parameters/ConcurrentParameterSet.h"

#include "parameters/DataParameter.h"
#include "parameters/Event.h"

#include <chrono>
#include <new>
#include <stdexcept>
#include <system_error>

#if defined (_WIN32)
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <pthread.h>
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace marovel
{
    static_assert (std::atomic<std::thread::id>::is_always_lock_free, "the audio thread claims the first stage");

    namespace
    {
#if defined (_WIN32)
        constexpr const wchar_t* dispatcherThreadName = L"VeltrosaAsyncDispatcher";

        // Names and lowers the calling thread. SetThreadDescription is looked up
        // at run time so that the module still loads where Windows lacks it.
        void setUpDispatcherThread() noexcept
        {
            using SetDescription = HRESULT (WINAPI*) (HANDLE, PCWSTR);

            if (auto kernel = GetModuleHandleW (L"kernel32.dll"))
                if (auto proc = GetProcAddress (kernel, "SetThreadDescription"))
                    (void) reinterpret_cast<SetDescription> (reinterpret_cast<void*> (proc)) (GetCurrentThread(), dispatcherThreadName);

            (void) SetThreadPriority (GetCurrentThread(), THREAD_PRIORITY_LOWEST);
        }
#else
        // Linux allows 15 characters for a thread name.
        constexpr const char* dispatcherThreadName = "VeltrosaAsyncDi";
#endif

        // Release: the owner's queue operations happen before the next owner's.
        // A destructor, so that an observer that throws cannot leave the stage
        // claimed for ever.
        struct ClaimReleaser
        {
            std::atomic<std::thread::id>& consumer;

            ~ClaimReleaser() { consumer.store (std::thread::id(), std::memory_order_release); }
        };
    }

    ConcurrentParameterSet::ConcurrentParameterSet()
        : ConcurrentParameterSet (&launchDispatcherThread)
    {
    }

    ConcurrentParameterSet::ConcurrentParameterSet (ThreadLauncher launch)
        : asyncDispatcher (this, false)
        , realtimeDispatcher (this, true)
        , asyncThread (launch (&asyncDispatcher))
    {
        if (! asyncThread.joinable())
            throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again),
                                     "cannot start the parameter dispatcher thread");

#if ! defined (_WIN32)
        pthread_setname_np (asyncThread.native_handle(), dispatcherThreadName); // cosmetic; failure is harmless
#endif

        while (! asyncDispatcher.started.load (std::memory_order_acquire))
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    ConcurrentParameterSet::~ConcurrentParameterSet()
    {
        asyncDispatcher.stopRequested.store (true, std::memory_order_release);
        asyncDispatcher.wake();
        asyncThread.join();
        // The dispatchers then drop what is still queued; the base deletes the parameters.
    }

    std::thread ConcurrentParameterSet::launchDispatcherThread (EventDispatcher* dispatcher)
    {
        return std::thread ([dispatcher]
        {
#if defined (_WIN32)
            setUpDispatcherThread();
#else
            // Lowest normal priority: the highest nice value, which Linux keeps per
            // thread. Raising it is always allowed; a failure changes nothing else.
            (void) setpriority (PRIO_PROCESS, static_cast<id_t> (syscall (SYS_gettid)), 19);
#endif
            runAsyncDispatcher (dispatcher);
        });
    }

    //==============================================================================
    void ConcurrentParameterSet::dispatchRealtimeEvents()
    {
        const auto self = std::this_thread::get_id();

        // Relaxed: only this thread ever stores its own id.
        if (consumer.load (std::memory_order_relaxed) == self)
            return;

        // The usual block has nothing queued: skip the claim. A push from this
        // thread is always seen here; one from elsewhere is that producer's to
        // try for, or waits for the next call.
        if (realtimeDispatcher.queue.isEmpty())
            return;

        if (tryBecomeConsumer (self))
            drainWhileOwner (self);
    }

    void ConcurrentParameterSet::dispatchRealtimeEventsWaiting()
    {
        const auto self = std::this_thread::get_id();

        if (consumer.load (std::memory_order_relaxed) == self)
            return;

        for (int attempt = 0; ! tryBecomeConsumer (self); ++attempt)
        {
            if (attempt < 64)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for (std::chrono::microseconds (50));
        }

        drainWhileOwner (self);
    }

    bool ConcurrentParameterSet::tryBecomeConsumer (std::thread::id self) noexcept
    {
        // Pairs with the one in drainWhileOwner(): see the notes at the top.
        handshake.fetch_add (1, std::memory_order_acq_rel);

        // Acquire: the previous owner's pops and second-stage pushes happen
        // before ours.
        std::thread::id none;
        return consumer.compare_exchange_strong (none, self, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void ConcurrentParameterSet::drainWhileOwner (std::thread::id self)
    {
        for (;;)
        {
            {
                const ClaimReleaser releaser { consumer };
                realtimeDispatcher.dispatch();
            }

            handshake.fetch_add (1, std::memory_order_acq_rel);

            if (realtimeDispatcher.queue.isEmpty() || ! tryBecomeConsumer (self))
                return;
        }
    }

    //==============================================================================
    void ConcurrentParameterSet::schedule (Event* event)
    {
        if (event == nullptr)
            return;

        if (! asyncDispatcher.started.load (std::memory_order_acquire)
            || asyncDispatcher.stopRequested.load (std::memory_order_acquire))
        {
            delete event;
            return;
        }

        if (event->realtime)
        {
            try
            {
                const std::lock_guard<std::mutex> guard (producerLock);
                realtimeDispatcher.queue.push (event);
            }
            catch (...)
            {
                delete event;
                throw;
            }
        }
        else
        {
            // Here on the first stage, possibly the audio thread. If the queue cannot
            // grow, the value has been applied and only the late announcement is
            // lost; an exception must not escape into the host's audio callback.
            try
            {
                asyncDispatcher.queue.push (event);
            }
            catch (const std::bad_alloc&)
            {
                delete event;
                return;
            }

            asyncDispatcher.wake();
        }

        if (dispatchImmediately.load (std::memory_order_relaxed))
            dispatchRealtimeEventsWaiting();
    }

    //==============================================================================
    void ConcurrentParameterSet::set (Parameter* parameter, double value, const ParameterObserver* sender)
    {
        if (parameter != nullptr)
            schedule (new Event (parameter, value, sender));
    }

    void ConcurrentParameterSet::set (size_t index, double value, const ParameterObserver* sender)
    {
        set (at (index), value, sender);
    }

    void ConcurrentParameterSet::set (const std::string& name, double value, const ParameterObserver* sender)
    {
        if (auto* parameter = get (name))
            set (parameter, value, sender);
    }

    void ConcurrentParameterSet::setScaled (Parameter* parameter, double value, const ParameterObserver* sender)
    {
        if (parameter != nullptr)
            schedule (new ScaledEvent (parameter, value, sender));
    }

    void ConcurrentParameterSet::setScaled (size_t index, double value, const ParameterObserver* sender)
    {
        setScaled (at (index), value, sender);
    }

    void ConcurrentParameterSet::setScaled (const std::string& name, double value, const ParameterObserver* sender)
    {
        if (auto* parameter = get (name))
            setScaled (parameter, value, sender);
    }

    void ConcurrentParameterSet::setData (Parameter* parameter, const void* data, size_t size, const ParameterObserver* sender)
    {
        if (auto* dataParameter = dynamic_cast<DataParameter*> (parameter))
            schedule (new DataEvent (dataParameter, data, size, sender));
    }

    void ConcurrentParameterSet::setData (size_t index, const void* data, size_t size, const ParameterObserver* sender)
    {
        setData (at (index), data, size, sender);
    }

    void ConcurrentParameterSet::setData (const std::string& name, const void* data, size_t size, const ParameterObserver* sender)
    {
        if (auto* parameter = get (name))
            setData (parameter, data, size, sender);
    }

    void ConcurrentParameterSet::flushRealtimeEvents()
    {
        dispatchRealtimeEventsWaiting();
    }

    void ConcurrentParameterSet::beginImmediateDispatch()
    {
        dispatchImmediately.store (true, std::memory_order_relaxed);
        dispatchRealtimeEventsWaiting();
    }

    void ConcurrentParameterSet::endImmediateDispatch()
    {
        dispatchImmediately.store (false, std::memory_order_relaxed);
    }
}
