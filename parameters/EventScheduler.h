#pragma once

namespace marovel
{
    class Event;

    /** Takes ownership of an event and sends it on its way. */
    class EventScheduler
    {
    public:
        virtual ~EventScheduler() = default;
        virtual void schedule (Event* event) = 0;
    };
}
