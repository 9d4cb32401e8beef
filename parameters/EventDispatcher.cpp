// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/EventDispatcher.h"

#include "parameters/Event.h"
#include "parameters/EventScheduler.h"
#include "parameters/Parameter.h"
#include "parameters/ParameterObserver.h"

namespace marovel
{
// Drains one queue of events in the role of either stage. As the realtime stage it applies an
// event that is still current, tells the realtime observers and passes it on through the
// scheduler; as the other stage it tells the remaining observers and disposes of the event.
// runAsyncDispatcher() is the thread loop around that second role: it reports its start, then
// alternates between waiting and dispatching until a stop is requested.
EventDispatcher::EventDispatcher (EventScheduler* owner, bool isRealtime)
    : scheduler (owner), realtime (isRealtime)
{
}

EventDispatcher::~EventDispatcher()
{
    // No other thread uses the queue any more, so no push is half made.
    while (auto* event = queue.tryPop())
        disposeEvent (event);
}

bool EventDispatcher::dispatch (bool bounded, bool realtimeSafe)
{
    const Event* limit = bounded ? queue.mark() : nullptr;

    for (;;)
    {
        // Only the second stage breaks off early; the destructor disposes of what is left in the
        // queue.
        if (! realtime && stopRequested.load (std::memory_order_acquire))
            return true;

        auto* event = queue.tryPop (limit, realtimeSafe);

        // No event popped need not mean an empty queue: false reports that events remain, though a
        // bounded pass that is not realtime-safe counts as done.
        if (event == nullptr)
            return queue.isEmpty() || (bounded && ! realtimeSafe);

        if (realtime)
        {
            if (event->coalesced)
            {
                // Cleared before the value is read: a change stored from here
                // on queues the marker again (see LatestChange).
                auto& latest = static_cast<CoalescedEvent*> (event)->latest;
                latest.applyQueued.exchange (false, std::memory_order_acq_rel);

                if (latest.applyIfNew())
                {
                    // A marker is built with a null sender, so the observer that made the change
                    // is told too.
                    notifyObservers (*event);

                    if (! latest.announceQueued.exchange (true, std::memory_order_acq_rel))
                        scheduler->schedule (&latest.announceMarker);
                }
            }
            else
            {
                auto* latest = event->parameter->latestChange;

                if (latest != nullptr && ! latest->admits (*event))
                {
                    disposeEvent (event); // a pooled event: back to its free list, no allocation
                    if (event == limit)
                        return true;
                    continue;
                }

                event->apply();
                notifyObservers (*event);
                // Must precede schedule(): after that call the second stage owns the event and may
                // already have disposed of it.
                event->realtime = false;
                scheduler->schedule (event);
            }
        }
        else
        {
            // Cleared before the observers are told, so that a value applied during their calls
            // queues the marker afresh.
            if (event->coalesced)
                static_cast<CoalescedEvent*> (event)->latest.announceQueued.exchange (false, std::memory_order_acq_rel);

            notifyObservers (*event);
            disposeEvent (event);
        }

        // Only the address is compared, because the event may be recycled or deleted by now.
        if (event == limit)
            return true;
    }
}

void EventDispatcher::notifyObservers (const Event& event)
{
    struct Context
    {
        const Parameter* parameter;
        const ParameterObserver* sender;
        bool realtime;
    } context { event.parameter, event.sender, realtime };

    event.parameter->visitObservers (
        realtime ? Parameter::realtimeStage : Parameter::asyncStage,
        [] (ParameterObserver* observer, void* c) {
            const auto& ctx = *static_cast<Context*> (c);

            if (observer != nullptr
                && observer->wantsRealtimeNotification() == ctx.realtime
                && observer != ctx.sender)
                observer->parameterChanged (ctx.parameter);
        },
        &context);
}

void EventDispatcher::waitUntilStarted()
{
    std::unique_lock<std::mutex> guard (startLock);
    startCondition.wait (guard, [this] { return started.load (std::memory_order_acquire); });
}

void runAsyncDispatcher (EventDispatcher* dispatcher)
{
    {
        // Changing the flag under the lock keeps waitUntilStarted() from testing it, missing the
        // notification and then sleeping on.
        const std::lock_guard<std::mutex> guard (dispatcher->startLock);
        dispatcher->started.store (true, std::memory_order_release);
    }

    dispatcher->startCondition.notify_all();

    auto timeout = dispatcher->scheduler->dispatcherIdle();

    for (;;)
    {
        // A wake-up that came during the last pass makes this return at once.
        dispatcher->signal.wait (timeout);

        if (dispatcher->stopRequested.load (std::memory_order_acquire))
            return;

        dispatcher->dispatch();

        if (dispatcher->stopRequested.load (std::memory_order_acquire))
            return;

        timeout = dispatcher->scheduler->dispatcherIdle();
    }
}
}
