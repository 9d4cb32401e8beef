// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "parameters/Event.h"
#include "parameters/EventDispatcher.h"
#include "parameters/EventPool.h"
#include "parameters/EventScheduler.h"
#include "parameters/ParameterSet.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace marovel
{
class ParameterObserver;

/** A ParameterSet whose parameters change only through queued events.

        Any thread may schedule a change; the first (realtime) stage applies it
        and tells the realtime observers, on the thread that calls
        dispatchRealtimeEvents() (the audio thread while audio runs) or, in
        immediate mode, on the scheduling thread before the call returns. A
        background thread of the lowest normal priority then tells the other
        observers. sender, when not null, is not told of its own change.

        Scheduling a numeric change never locks, waits or allocates (in
        deferred mode): events come from a pool made with the set. When the pool
        is used up, the change is kept as its parameter's latest change, which
        the next first stage applies; only the announcements in between merge.

        Construction starts that thread and throws std::system_error if it cannot
        be started. Destroy the set only once no other thread calls into it.
    */
class ConcurrentParameterSet : public ParameterSet,
                               public EventScheduler
{
public:
    /** Events in the pool: the changes that may wait at once for either
            stage before later ones merge.
        */
    static constexpr size_t pooledEvents = 1024;

    /** How long blocks may stop coming before the set applies waiting
            changes itself, unless set otherwise.
        */
    static constexpr std::chrono::milliseconds defaultStallTimeout { 50 };

    /** How often the dispatcher thread tells the other observers about the
            changes that blocks applied, while the set is in deferred mode.
        */
    static constexpr std::chrono::milliseconds announceInterval { 15 };

    ConcurrentParameterSet();
    ~ConcurrentParameterSet() override;

    Parameter* add (Parameter* parameter) override;
    void clear() override;

    /** The block prologue: applies what was queued when the call began (what
            comes meanwhile waits for the next call). Never blocks: if another
            thread is running the stage, this call does nothing.
        */
    virtual void dispatchRealtimeEvents();

    /** Tells the set that a block came and the host bypassed it: changes
            stay queued, and the set does not apply them itself for want of
            blocks. Cheap enough for the audio thread.
        */
    void holdRealtimeEvents() noexcept;

    /** Runs the first stage over everything scheduled so far on the calling
            thread, waiting while another thread runs it, so that every change
            made before the call has been applied when it returns. For threads
            that may wait (saving, restoring), never the audio thread.
        */
    void flushRealtimeEvents();

    /** Holds the first stage for its lifetime, waiting like
            flushRealtimeEvents() while another thread holds it, so that no
            pass runs on another thread meanwhile: for writing, outside a pass,
            what realtime observers write in one. On a thread that holds the
            stage already it does nothing. Changes scheduled meanwhile in
            immediate mode are applied when it ends. Never on the audio thread.
        */
    class ScopedFirstStage
    {
    public:
        explicit ScopedFirstStage (ConcurrentParameterSet& set);
        ~ScopedFirstStage();

        ScopedFirstStage (const ScopedFirstStage&) = delete;
        ScopedFirstStage& operator= (const ScopedFirstStage&) = delete;

    private:
        ConcurrentParameterSet& owner;
        bool claimed = false;
    };

    /** True on the thread that holds the first stage: inside a pass (a
            realtime observer's call) or a ScopedFirstStage.
        */
    bool isFirstStageHeldHere() const noexcept;

    /** In deferred mode, when changes wait and no block (bypassed or not)
            has come for this long, the dispatcher thread applies them.
        */
    void setStallTimeout (std::chrono::milliseconds timeout) noexcept;

    virtual void set (Parameter* parameter, double value, const ParameterObserver* sender);
    /** Throws std::out_of_range, scheduling nothing, when index >= size(). */
    virtual void set (size_t index, double value, const ParameterObserver* sender);
    /** Does nothing when no parameter has that (safe) name. */
    virtual void set (const std::string& name, double value, const ParameterObserver* sender);

    virtual void setScaled (Parameter* parameter, double value, const ParameterObserver* sender);
    virtual void setScaled (size_t index, double value, const ParameterObserver* sender);
    virtual void setScaled (const std::string& name, double value, const ParameterObserver* sender);

    /** Does nothing unless the parameter is a DataParameter. The bytes are
            copied (on the heap) before the call returns.
        */
    virtual void setData (Parameter* parameter, const void* data, size_t size, const ParameterObserver* sender);
    virtual void setData (size_t index, const void* data, size_t size, const ParameterObserver* sender);
    virtual void setData (const std::string& name, const void* data, size_t size, const ParameterObserver* sender);

    /** Also applies what is still queued, as immediate dispatch promises. */
    virtual void beginImmediateDispatch();
    virtual void endImmediateDispatch();

    /** Takes an event made with new (or a pooled one of this set). */
    void schedule (Event* event) override;

    /** Changes so far that merged into a later change of their parameter
            (they found the pool used up, or came up after such a later value
            had been applied), so that their own announcement was left out.
        */
    uint64_t mergedChanges() const noexcept;

    /** Pooled events free right now (a snapshot). */
    size_t freeEvents() const noexcept { return pool.freeCount(); }

    std::chrono::milliseconds dispatcherIdle() override;

protected:
    using ThreadLauncher = std::thread (*) (EventDispatcher* asyncDispatcher);

    /** Starts the second stage's thread with the given launcher, which runs
            runAsyncDispatcher on its argument or throws std::system_error.
        */
    explicit ConcurrentParameterSet (ThreadLauncher launcher);

private:
    static std::thread launchDispatcherThread (EventDispatcher* asyncDispatcher);

    void scheduleChange (Parameter* parameter, LatestChange::Kind kind, double value, const ParameterObserver* sender);
    void afterQueueing();
    void wakeIfResting() noexcept;
    std::chrono::milliseconds restOrLook() noexcept;
    bool tryClaim (std::thread::id self) noexcept;
    static void waitForClaim (int attempt);
    void wakeForHandedOn() noexcept;
    enum class Pass
    {
        complete,
        changesFollowed,
        interrupted
    };
    Pass runFirstStage (bool realtimeSafe);

    EventPool pool { pooledEvents };
    std::vector<std::unique_ptr<LatestChange>> latestChanges;

    EventDispatcher asyncDispatcher;
    EventDispatcher realtimeDispatcher;

    // Relaxed: a mode switch, it publishes no data of its own.
    std::atomic<bool> dispatchImmediately { false };

    // The thread running the first stage, or none. Claimed with an acquire
    // CAS and given up with a release store, so each holder's queue work
    // happens before the next holder's.
    std::atomic<std::thread::id> consumer {};

    // Touched only by the thread holding the claim (ordered by it).
    bool handedOn = false; // the pass gave the second stage something: wake it once
    bool nestedChange = false; // a change was queued from inside the pass

    // Written by the block prologue, read by the dispatcher thread's stall
    // check. Relaxed: a stale look only delays that check by one round.
    std::atomic<uint64_t> blocks { 0 };
    std::atomic<bool> heldBack { false };
    std::atomic<bool> dataScheduled { false }; // a data change waits for a thread that may allocate

    // Set by the dispatcher thread before it sleeps without a time limit in
    // deferred mode, cleared by the first thread that then queues
    // something (which wakes it). seq_cst; see the design notes.
    std::atomic<bool> resting { false };

    // Passes that handed events on, and the dispatcher thread's last look at
    // that count. Relaxed: only whether it moved matters.
    std::atomic<uint64_t> handOffs { 0 };
    uint64_t handOffsAtLastLook = 0;
    std::atomic<int64_t> stallMilliseconds { defaultStallTimeout.count() };

    // The dispatcher thread's own: its last look for blocks.
    bool watching = false;
    std::chrono::steady_clock::time_point lastLook {};
    uint64_t blocksAtLastLook = 0;

    // What mergedChanges() counted in records that clear() has dropped.
    // Relaxed: a statistic.
    std::atomic<uint64_t> mergedBeforeClear { 0 };

    // Last, so that everything its thread touches exists when it starts.
    std::thread asyncThread;
};
}
