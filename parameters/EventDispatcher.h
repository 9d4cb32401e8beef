// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "parameters/EventQueue.h"
#include "parameters/WakeSignal.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace marovel
{
class Event;
class EventScheduler;

/** Drains one stage of a ConcurrentParameterSet: the first (realtime) stage
        applies each event, tells the realtime observers and hands the event on
        through the scheduler; the second stage tells the other observers and
        gives the event back (disposeEvent). The set owns both dispatchers and
        makes sure that one thread at a time consumes each queue.
    */
class EventDispatcher
{
public:
    EventDispatcher (EventScheduler* scheduler, bool realtime);

    /** Disposes of the events still queued, without applying or announcing them. */
    virtual ~EventDispatcher();

    /** One pass. bounded: only what was queued when the pass began (what
            comes meanwhile waits for the next pass); otherwise until the queue
            is empty. The second stage also stops early once stopRequested is
            set. realtimeSafe (the audio thread's passes): stops before an event
            that carries data, for a thread that may allocate to apply. Returns
            false if the pass ended at a push still being made or at such an
            event.
        */
    bool dispatch (bool bounded = false, bool realtimeSafe = false);

    /** Tells the stage's thread that events or a stop request may be
            waiting. Lock-free; at most one non-blocking system call, and none
            while an earlier wake-up is still pending.
        */
    void wake() noexcept { signal.notify(); }

    /** The second stage's thread: blocks until started is set. */
    void waitUntilStarted();

    EventQueue queue;
    EventScheduler* const scheduler;
    const bool realtime;

    // Written once by the stage's thread, released so that a scheduler that
    // sees it (acquire) also sees a running thread.
    std::atomic<bool> started { false };

    // Written once by the set's destructor; read by schedulers and the thread.
    // Release/acquire: whoever sees it set sees the destruction under way.
    std::atomic<bool> stopRequested { false };

    WakeSignal signal;

    EventDispatcher (const EventDispatcher&) = delete;
    EventDispatcher& operator= (const EventDispatcher&) = delete;

private:
    friend void runAsyncDispatcher (EventDispatcher*);

    void notifyObservers (const Event& event);

    // Only for the start handshake, on threads that may wait; never taken
    // on the audio thread's path.
    std::mutex startLock;
    std::condition_variable startCondition;
};

/** Body of the second stage's thread: sleeps until woken (or until the
        scheduler's idle call asks for a timed look), drains the queue, and
        returns once stopRequested is set.
    */
void runAsyncDispatcher (EventDispatcher* dispatcher);
}
