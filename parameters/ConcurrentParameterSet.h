#pragma once

#include "parameters/EventDispatcher.h"
#include "parameters/EventScheduler.h"
#include "parameters/ParameterSet.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace marovel
{
    class Event;
    class ParameterObserver;

    /** A ParameterSet whose parameters change only through queued events.

        Any thread may schedule a change; the first (realtime) stage applies it
        and tells the realtime observers, on the thread that calls
        dispatchRealtimeEvents() (the audio thread while audio runs) or, in
        immediate mode, on the scheduling thread before the call returns. A
        background thread of the lowest normal priority then tells the other
        observers. sender, when not null, is not told of its own change.

        Construction starts that thread and throws std::system_error if it cannot
        be started. Destroy the set only once no other thread calls into it.
    */
    class ConcurrentParameterSet : public ParameterSet,
                                   public EventScheduler
    {
    public:
        ConcurrentParameterSet();
        ~ConcurrentParameterSet() override;

        /** Runs the first stage over everything queued so far. Never blocks: if
            another thread is running the stage, that thread applies the events.
        */
        virtual void dispatchRealtimeEvents();

        /** Runs the first stage over everything scheduled so far on the calling
            thread, waiting while another thread runs it, so that every change
            made before the call has been applied when it returns. For threads
            that may wait (saving, restoring), never the audio thread.
        */
        void flushRealtimeEvents();

        virtual void set (Parameter* parameter, double value, const ParameterObserver* sender);
        /** Throws std::out_of_range, scheduling nothing, when index >= size(). */
        virtual void set (size_t index, double value, const ParameterObserver* sender);
        /** Does nothing when no parameter has that (safe) name. */
        virtual void set (const std::string& name, double value, const ParameterObserver* sender);

        virtual void setScaled (Parameter* parameter, double value, const ParameterObserver* sender);
        virtual void setScaled (size_t index, double value, const ParameterObserver* sender);
        virtual void setScaled (const std::string& name, double value, const ParameterObserver* sender);

        /** Does nothing unless the parameter is a DataParameter. The bytes are
            copied before the call returns.
        */
        virtual void setData (Parameter* parameter, const void* data, size_t size, const ParameterObserver* sender);
        virtual void setData (size_t index, const void* data, size_t size, const ParameterObserver* sender);
        virtual void setData (const std::string& name, const void* data, size_t size, const ParameterObserver* sender);

        /** Also applies what is still queued, as immediate dispatch promises. */
        virtual void beginImmediateDispatch();
        virtual void endImmediateDispatch();

        void schedule (Event* event) override;

    protected:
        using ThreadLauncher = std::thread (*) (EventDispatcher* asyncDispatcher);

        /** Starts the second stage's thread with the given launcher, which runs
            runAsyncDispatcher on its argument or throws std::system_error.
        */
        explicit ConcurrentParameterSet (ThreadLauncher launcher);

    private:
        static std::thread launchDispatcherThread (EventDispatcher* asyncDispatcher);

        void dispatchRealtimeEventsWaiting();
        void drainWhileOwner (std::thread::id self);
        bool tryBecomeConsumer (std::thread::id self) noexcept;

        EventDispatcher asyncDispatcher;
        EventDispatcher realtimeDispatcher;
        std::thread asyncThread;

        // Relaxed: a mode switch, it publishes no data of its own.
        std::atomic<bool> dispatchImmediately { false };

        std::mutex producerLock; // serialises the first stage's producers; its consumer never takes it

        // The thread running the first stage, or none. See the design notes in
        // ConcurrentParameterSet.cpp for the orderings.
        std::atomic<std::thread::id> consumer {};

        // Touched only by acq_rel read-modify-writes: orders a producer's push
        // against an owner giving up the claim (see ConcurrentParameterSet.cpp).
        std::atomic<unsigned> handshake { 0 };
    };
}
