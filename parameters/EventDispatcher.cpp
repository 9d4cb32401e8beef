#include "parameters/EventDispatcher.h"

#include "parameters/Event.h"
#include "parameters/EventScheduler.h"
#include "parameters/Parameter.h"
#include "parameters/ParameterObserver.h"

namespace marovel
{
    EventDispatcher::EventDispatcher (EventScheduler* owner, bool isRealtime)
        : queue (15)
        , scheduler (owner)
        , realtime (isRealtime)
    {
    }

    EventDispatcher::~EventDispatcher()
    {
        Event* event = nullptr;

        while (queue.tryPop (event))
            delete event;
    }

    void EventDispatcher::dispatch()
    {
        Event* event = nullptr;

        for (;;)
        {
            if (! realtime && stopRequested.load (std::memory_order_acquire))
                return;

            if (! queue.tryPop (event))
                return;

            if (event == nullptr)
                continue;

            if (realtime)
                event->apply();

            notifyObservers (*event);

            if (realtime)
            {
                event->realtime = false;
                scheduler->schedule (event);
            }
            else
            {
                delete event;
            }
        }
    }

    void EventDispatcher::notifyObservers (const Event& event)
    {
        auto* parameter = event.parameter;
        const auto stage = realtime ? Parameter::realtimeStage : Parameter::asyncStage;
        ParameterObserver* observer = nullptr;

        for (bool first = true; parameter->pinNextObserver (stage, first, observer); first = false)
        {
            if (observer != nullptr
                && observer->wantsRealtimeNotification() == realtime
                && observer != event.sender)
                observer->parameterChanged (parameter);

            parameter->unpinObserver (stage);
        }
    }

    void EventDispatcher::wake()
    {
        // A wake-up still pending covers this one too: the thread has not begun
        // the pass that will see our push. Only the first one signals.
        if (wakePending.exchange (true, std::memory_order_acq_rel))
            return;

        // Taking the lock once after setting the flag means the thread is either
        // before its test of the flag, or asleep and about to be notified.
        {
            const std::lock_guard<std::mutex> guard (lock);
        }

        condition.notify_all();
    }

    void runAsyncDispatcher (EventDispatcher* dispatcher)
    {
        dispatcher->started.store (true, std::memory_order_release);

        for (;;)
        {
            {
                // The flag is tested under lock, which wake() passes through after
                // setting it, so a wake-up is never lost: one that comes during a
                // pass makes the next wait return at once.
                std::unique_lock<std::mutex> guard (dispatcher->lock);
                dispatcher->condition.wait (guard, [dispatcher]
                                            { return dispatcher->wakePending.load (std::memory_order_acquire)
                                                  || dispatcher->stopRequested.load (std::memory_order_acquire); });
            }

            if (dispatcher->stopRequested.load (std::memory_order_acquire))
                return;

            // Cleared before the pass: whatever is pushed from here on wakes us again.
            dispatcher->wakePending.exchange (false, std::memory_order_acq_rel);
            dispatcher->dispatch();
        }
    }
}
