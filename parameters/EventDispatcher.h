#pragma once

#include "parameters/EventQueue.h"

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
        deletes the event. The set owns both dispatchers and serialises the
        threads that use each queue.
    */
    class EventDispatcher
    {
    public:
        EventDispatcher (EventScheduler* scheduler, bool realtime);

        /** Deletes the events still queued, without applying or announcing them. */
        virtual ~EventDispatcher();

        /** One pass: handles events until the queue is empty. The second stage
            also stops early once stopRequested is set.
        */
        void dispatch();

        /** Tells the stage's thread that events or a stop request may be waiting.
            Takes lock only to signal a thread that may be asleep, and only when
            no earlier wake-up is still pending; never waits for a pass.
        */
        void wake();

        std::condition_variable condition;
        std::mutex lock;
        EventQueue queue;
        EventScheduler* const scheduler;
        const bool realtime;

        // Written once by the stage's thread, released so that a scheduler that
        // sees it (acquire) also sees a running thread.
        std::atomic<bool> started { false };

        // Written once by the set's destructor; read by schedulers and the thread.
        // Release/acquire: whoever sees it set sees the destruction under way.
        std::atomic<bool> stopRequested { false };

        // Set by wake(), cleared by the stage's thread before each pass; the
        // acq_rel exchanges on both sides order the pushes before a wake-up with
        // the pass after it. Waited for under lock, see wake().
        std::atomic<bool> wakePending { false };

        EventDispatcher (const EventDispatcher&) = delete;
        EventDispatcher& operator= (const EventDispatcher&) = delete;

    private:
        void notifyObservers (const Event& event);
    };

    /** Body of the second stage's thread: sleeps until woken, drains the queue,
        and returns once stopRequested is set.
    */
    void runAsyncDispatcher (EventDispatcher* dispatcher);
}
