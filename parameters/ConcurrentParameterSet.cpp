// SPDX-License-Identifier: GPL-3.0-or-later

/*  How changes cross threads in the concurrent parameter set.

    Every change is an event that travels through two queues: the first
    stage's (filled by any thread, emptied by whichever thread runs the first
    stage) and the second stage's (filled by the first stage, emptied by the
    dispatcher thread). Both are EventQueues: lock-free, linked through the
    events themselves, any number of producers and one consumer at a time.

    Events. Numeric changes take their event from the set's pool (EventPool),
    made with the set; the second stage gives it back when it has told the
    observers. So scheduling, the first stage and the hand-over never allocate
    and never lock. Data changes copy their bytes into an event made with new,
    on the scheduling thread (only restores and editors make them); the second
    stage deletes it. Applying one allocates, so the audio thread's passes stop
    in front of it: the restore that scheduled it applies it on its own thread
    right away, and the dispatcher thread's next look (below) any other.

    Overload. An event is in use from scheduling until the second stage is
    done with it, so a starved dispatcher thread, or a storm of changes
    between two blocks, can use up the pool. A change that finds no free event
    is stored as its parameter's LatestChange (value and kind), and that
    record's marker event is queued unless it is queued already; while the
    marker waits, every later change of that parameter goes into the record
    too, so the marker keeps its place after the events queued before it and
    each producer's order holds. The first stage applies the record as it is
    when the marker comes up, tells the realtime observers, and queues the
    record's announcement marker for the second stage (once, however often
    the value changed meanwhile). So no change is lost: the latest value of
    each parameter is applied at the next block and is what a save writes;
    only the announcements of the changes in between merge. Memory is fixed
    when the set is made: pooledEvents events plus one record per parameter,
    whatever the load (bar the bytes of data changes that wait).

    The first stage is claimed by one thread at a time: `consumer` holds its id
    (CAS to claim, acquire; store to release, release). The block prologue
    (dispatchRealtimeEvents) tries once and, if another thread holds the
    claim, returns at once: the audio thread never waits. It takes only what
    was queued when it began (EventQueue::mark), so other threads scheduling
    at full speed cannot keep it in the prologue, and it stops early, for the
    next block, at a push that another thread has not finished. Threads that
    may wait (saving, restoring, a scheduling thread in immediate mode, the
    dispatcher thread applying changes that no block came for) use
    flushRealtimeEvents(), which waits for the claim and repeats until what
    was queued before it has been applied. A change scheduled from inside the
    first stage (a realtime observer in immediate mode) finds the claim held
    by its own thread and is applied by the pass it came from. So realtime
    observers are called by one thread at a time. ScopedFirstStage holds the
    same claim, waiting like a flush but running no pass, for a plug-in that
    writes outside a pass what its realtime observers write inside one (its
    filter's preparation for a new sample rate): that writer, too, is then
    alone.

    Waking the dispatcher thread. In deferred mode (while blocks come) the
    thread, once woken, looks at its queue every announceInterval (15 ms,
    about a screen refresh, so the editor follows within a frame or so) for
    as long as changes come, so the blocks in between need not wake it. When
    both queues are empty and no block has handed anything on since its last
    look, it notes that it rests (seq_cst store), looks at both tails once
    more (seq_cst loads) and, if still empty, sleeps without a time limit. A thread that queues something (a push, a seq_cst exchange of
    the tail) then looks at that note (seq_cst load): in the one total order
    of those four, either the dispatcher thread sees the push and does not
    rest, or the pusher sees the note, clears it and wakes the thread. The
    wake-up is a WakeSignal: an atomic exchange, plus a futex wake (an event
    on Windows), which never blocks, only when the thread sleeps. So a block
    makes at most one non-blocking system call, and only the first of a run
    of changes after a quiet look (15 ms without a change) makes one; an idle
    plug-in's thread does not wake at all. In immediate mode the first stage wakes the thread once
    at the end of its pass. A lock that the dispatcher thread holds could make
    the audio thread wait behind a thread at the lowest priority.

    Stalled blocks. In deferred mode the dispatcher thread also looks, every
    stall timeout (50 ms unless the plug-in sets it longer): if no block came
    since its last look, the last block was not bypassed and changes wait, it
    applies them itself, so the host's read-back and the editor follow a host
    that has stopped processing. 50 ms is longer than the period of any
    realtime block size in use (2048 frames at 48 kHz is 43 ms), so while
    blocks come they apply every change themselves, and short enough that a
    read-back after a stop sees the change before a person could look.

    The constructor waits on a condition variable until the dispatcher thread
    runs (EventDispatcher::waitUntilStarted).

    Observer lists are walked without a lock (see Parameter.cpp).
*/

#include "parameters/ConcurrentParameterSet.h"

#include "parameters/DataParameter.h"

#include <chrono>
#include <new>
#include <stdexcept>
#include <system_error>

#if defined(_WIN32)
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
#if defined(_WIN32)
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
    : asyncDispatcher (this, false), realtimeDispatcher (this, true), asyncThread (launch (&asyncDispatcher))
{
    if (! asyncThread.joinable())
        throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again),
                                 "cannot start the parameter dispatcher thread");

#if ! defined(_WIN32)
    pthread_setname_np (asyncThread.native_handle(), dispatcherThreadName); // cosmetic; failure is harmless
#endif

    asyncDispatcher.waitUntilStarted();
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
    return std::thread ([dispatcher] {
#if defined(_WIN32)
        setUpDispatcherThread();
#else
        // Lowest normal priority: the highest nice value, which Linux keeps per
        // thread. Raising it is always allowed; a failure changes nothing else.
        (void) setpriority (PRIO_PROCESS, static_cast<id_t> (syscall (SYS_gettid)), 19);
#endif
        runAsyncDispatcher (dispatcher);
    });
}

Parameter* ConcurrentParameterSet::add (Parameter* parameter)
{
    if (parameter == nullptr)
        return ParameterSet::add (parameter);

    latestChanges.reserve (latestChanges.size() + 1);
    auto latest = std::make_unique<LatestChange> (parameter);
    auto* added = ParameterSet::add (parameter);

    if (added != nullptr)
    {
        added->latestChange = latest.get();
        latestChanges.push_back (std::move (latest));
    }

    return added;
}

uint64_t ConcurrentParameterSet::mergedChanges() const noexcept
{
    // Every write into a record is a merge, so its count is the statistic:
    // no counter of its own for the producers to share.
    auto total = mergedBeforeClear.load (std::memory_order_relaxed);

    for (const auto& latest : latestChanges)
        total += latest->writes.load (std::memory_order_relaxed) + latest->superseded.load (std::memory_order_relaxed);

    return total;
}

void ConcurrentParameterSet::clear()
{
    mergedBeforeClear.store (mergedChanges(), std::memory_order_relaxed);
    ParameterSet::clear();
    latestChanges.clear();
}

//==============================================================================
bool ConcurrentParameterSet::tryClaim (std::thread::id self) noexcept
{
    // Acquire: the previous holder's queue work happens before ours.
    std::thread::id none;
    return consumer.compare_exchange_strong (none, self, std::memory_order_acquire, std::memory_order_relaxed);
}

ConcurrentParameterSet::Pass ConcurrentParameterSet::runFirstStage (bool realtimeSafe)
{
    // Read and written only while the claim is held; the releaser gives it
    // up after the result has been taken.
    handedOn = false;
    nestedChange = false;
    const ClaimReleaser releaser { consumer };
    const auto complete = realtimeDispatcher.dispatch (true, realtimeSafe);
    wakeForHandedOn();

    return ! complete ? Pass::interrupted : nestedChange ? Pass::changesFollowed
                                                         : Pass::complete;
}

void ConcurrentParameterSet::wakeForHandedOn() noexcept
{
    if (! handedOn)
        return;

    // Relaxed, no read-modify-write: only the claim holder writes it, and
    // the dispatcher thread only asks whether it moved.
    handOffs.store (handOffs.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);

    // Relaxed: see dispatchImmediately.
    if (dispatchImmediately.load (std::memory_order_relaxed))
        asyncDispatcher.wake();
    else
        wakeIfResting();
}

void ConcurrentParameterSet::waitForClaim (int attempt)
{
    // Another thread holds the stage, or a push ahead of ours is still
    // being made: both take moments.
    if (attempt < 64)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for (std::chrono::microseconds (50));
}

void ConcurrentParameterSet::dispatchRealtimeEvents()
{
    // Relaxed, and no read-modify-write: the stall check in dispatcherIdle()
    // only asks whether the count moved, which a lost increment between
    // two callers still does.
    blocks.store (blocks.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);

    if (heldBack.load (std::memory_order_relaxed))
        heldBack.store (false, std::memory_order_relaxed);

    const auto self = std::this_thread::get_id();

    // Relaxed: only this thread ever stores its own id.
    if (consumer.load (std::memory_order_relaxed) == self)
        return;

    // The usual block has nothing queued: skip the claim. What this misses
    // waits for the next block.
    if (realtimeDispatcher.queue.isEmpty() || ! tryClaim (self))
        return;

    (void) runFirstStage (true);
}

void ConcurrentParameterSet::holdRealtimeEvents() noexcept
{
    blocks.store (blocks.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    heldBack.store (true, std::memory_order_relaxed);
}

void ConcurrentParameterSet::flushRealtimeEvents()
{
    const auto self = std::this_thread::get_id();

    if (consumer.load (std::memory_order_relaxed) == self)
    {
        nestedChange = true;
        return;
    }

    for (int attempt = 0;; ++attempt)
    {
        if (tryClaim (self))
        {
            // A pass takes what was queued when it began, which includes
            // everything before this call; a change queued from inside the
            // pass gets a further pass at once.
            const auto pass = runFirstStage (false);

            if (pass == Pass::complete)
                return;

            if (pass == Pass::changesFollowed)
                continue;
        }

        waitForClaim (attempt);
    }
}

ConcurrentParameterSet::ScopedFirstStage::ScopedFirstStage (ConcurrentParameterSet& set)
    : owner (set)
{
    const auto self = std::this_thread::get_id();

    if (owner.isFirstStageHeldHere())
        return;

    for (int attempt = 0; ! owner.tryClaim (self); ++attempt)
        waitForClaim (attempt);

    claimed = true;
    owner.handedOn = false;
    owner.nestedChange = false;
}

ConcurrentParameterSet::ScopedFirstStage::~ScopedFirstStage()
{
    if (! claimed)
        return;

    const auto changesFollowed = owner.nestedChange;
    owner.wakeForHandedOn();
    owner.consumer.store (std::thread::id(), std::memory_order_release); // see ClaimReleaser

    if (changesFollowed)
    {
        try
        {
            owner.flushRealtimeEvents();
        }
        catch (...)
        {
            // An observer that throws leaves the rest queued for the next pass.
        }
    }
}

bool ConcurrentParameterSet::isFirstStageHeldHere() const noexcept
{
    // Relaxed: only this thread ever stores its own id.
    return consumer.load (std::memory_order_relaxed) == std::this_thread::get_id();
}

void ConcurrentParameterSet::setStallTimeout (std::chrono::milliseconds timeout) noexcept
{
    stallMilliseconds.store (timeout.count(), std::memory_order_relaxed);
}

std::chrono::milliseconds ConcurrentParameterSet::dispatcherIdle()
{
    if (dispatchImmediately.load (std::memory_order_relaxed))
    {
        watching = false;
        return std::chrono::milliseconds (-1);
    }

    const auto timeout = std::chrono::milliseconds (stallMilliseconds.load (std::memory_order_relaxed));
    const auto now = std::chrono::steady_clock::now();
    const auto since = now - lastLook;

    if (! watching)
    {
        // The first look after playback is prepared only notes where the
        // blocks stand.
        watching = true;
        blocksAtLastLook = blocks.load (std::memory_order_relaxed);
        lastLook = now;
        return announceInterval;
    }

    if (since < timeout)
        return restOrLook();

    const auto seen = blocks.load (std::memory_order_relaxed);
    const auto stalled = seen == blocksAtLastLook && ! heldBack.load (std::memory_order_relaxed);

    // Relaxed: a hint; a data change that its scheduler did not apply
    // itself stops the blocks' passes until a thread like this one does.
    if ((stalled || dataScheduled.exchange (false, std::memory_order_relaxed))
        && ! realtimeDispatcher.queue.isEmpty())
        flushRealtimeEvents();

    blocksAtLastLook = seen;
    lastLook = now;
    return restOrLook();
}

std::chrono::milliseconds ConcurrentParameterSet::restOrLook() noexcept
{
    // Just after a pass over the second stage's queue: if no block handed
    // anything on since the last look and nothing waits in either queue,
    // rest until a push wakes us (see the notes at the top). Changes that
    // keep coming keep the thread looking, so they do not pay a wake-up.
    const auto handedOnSoFar = handOffs.load (std::memory_order_relaxed);
    const auto quiet = handedOnSoFar == handOffsAtLastLook;
    handOffsAtLastLook = handedOnSoFar;

    if (! quiet || ! asyncDispatcher.queue.tailIsPlaceholder() || ! realtimeDispatcher.queue.tailIsPlaceholder())
        return announceInterval;

    resting.store (true, std::memory_order_seq_cst);

    if (asyncDispatcher.queue.tailIsPlaceholder() && realtimeDispatcher.queue.tailIsPlaceholder())
    {
        watching = false; // the next look after waking only notes the blocks
        return std::chrono::milliseconds (-1);
    }

    resting.store (false, std::memory_order_relaxed);
    return announceInterval;
}

void ConcurrentParameterSet::wakeIfResting() noexcept
{
    // seq_cst load: pairs with the note and the push (see the top); the
    // exchange lets only one of several pushers wake the thread.
    if (resting.load (std::memory_order_seq_cst) && resting.exchange (false, std::memory_order_acq_rel))
        asyncDispatcher.wake();
}

//==============================================================================
void ConcurrentParameterSet::schedule (Event* event)
{
    if (event == nullptr)
        return;

    if (! asyncDispatcher.started.load (std::memory_order_acquire)
        || asyncDispatcher.stopRequested.load (std::memory_order_acquire))
    {
        disposeEvent (event);
        return;
    }

    if (! event->realtime)
    {
        // Normally from the first stage, which wakes the thread once at the
        // end of its pass.
        asyncDispatcher.queue.push (event);

        if (consumer.load (std::memory_order_relaxed) == std::this_thread::get_id())
            handedOn = true;
        else
            asyncDispatcher.wake();

        return;
    }

    // Acquire: see LatestChange; marks which of the parameter's merged
    // values this change comes after.
    if (event->parameter != nullptr && event->parameter->latestChange != nullptr)
        event->writesSeen = event->parameter->latestChange->writes.load (std::memory_order_acquire);

    realtimeDispatcher.queue.push (event);
    afterQueueing();
}

void ConcurrentParameterSet::afterQueueing()
{
    if (dispatchImmediately.load (std::memory_order_relaxed))
        flushRealtimeEvents();
    else
        wakeIfResting(); // so that it watches for stalled blocks
}

void ConcurrentParameterSet::scheduleChange (Parameter* parameter, LatestChange::Kind kind, double value,
                                             const ParameterObserver* sender)
{
    auto* latest = parameter->latestChange;

    // Acquire: pairs with the first stage clearing the flag after it has
    // taken the marker (see LatestChange).
    if (latest == nullptr || ! latest->applyQueued.load (std::memory_order_acquire))
    {
        auto* event = kind == LatestChange::normalized ? pool.makeScaledEvent (parameter, value, sender)
                                                       : pool.makeEvent (parameter, value, sender);

        if (event == nullptr && latest == nullptr)
            event = kind == LatestChange::normalized ? new ScaledEvent (parameter, value, sender)
                                                     : new Event (parameter, value, sender); // not one of ours

        if (event != nullptr)
        {
            schedule (event);
            return;
        }
    }

    if (! asyncDispatcher.started.load (std::memory_order_acquire)
        || asyncDispatcher.stopRequested.load (std::memory_order_acquire))
        return;

    // See LatestChange for the orderings.
    latest->writes.fetch_add (1, std::memory_order_acq_rel);
    latest->values[kind].store (value, std::memory_order_release);
    latest->kind.store (kind, std::memory_order_release);

    if (! latest->applyQueued.exchange (true, std::memory_order_acq_rel))
        realtimeDispatcher.queue.push (&latest->applyMarker);

    afterQueueing();
}

//==============================================================================
void ConcurrentParameterSet::set (Parameter* parameter, double value, const ParameterObserver* sender)
{
    if (parameter != nullptr)
        scheduleChange (parameter, LatestChange::inOwnUnits, value, sender);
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
        scheduleChange (parameter, LatestChange::normalized, value, sender);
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
    {
        dataScheduled.store (true, std::memory_order_relaxed);
        schedule (new DataEvent (dataParameter, data, size, sender));
    }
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

void ConcurrentParameterSet::beginImmediateDispatch()
{
    dispatchImmediately.store (true, std::memory_order_relaxed);
    flushRealtimeEvents();
}

void ConcurrentParameterSet::endImmediateDispatch()
{
    dispatchImmediately.store (false, std::memory_order_relaxed);

    // Starts the dispatcher thread's looks for stalled blocks.
    asyncDispatcher.wake();
}
}
