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

        for (size_t i = 0; parameter->pinObserver (i, stage, observer); ++i)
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
        {
            const std::lock_guard<std::mutex> guard (lock);
            wakePending = true;
        }

        condition.notify_all();
    }

    void runAsyncDispatcher (EventDispatcher* dispatcher)
    {
        dispatcher->started.store (true, std::memory_order_release);

        for (;;)
        {
            {
                // The flag is tested and cleared under the lock that wake() sets it
                // under, so a wake-up during a pass is never lost: it makes the
                // next wait return at once.
                std::unique_lock<std::mutex> guard (dispatcher->lock);
                dispatcher->condition.wait (guard, [dispatcher]
                                            { return dispatcher->wakePending
                                                  || dispatcher->stopRequested.load (std::memory_order_acquire); });
                dispatcher->wakePending = false;
            }

            if (dispatcher->stopRequested.load (std::memory_order_acquire))
                return;

            dispatcher->dispatch();
        }
    }
}
