#pragma once

#include <cstddef>
#include <memory>

namespace marovel
{
    class Parameter;
    class DataParameter;
    class ParameterObserver;

    /** One queued change: a value in the parameter's own units. Belongs to the
        queue that holds it; the second stage deletes it.
    */
    class Event
    {
    public:
        Event (Parameter* parameter, double value, const ParameterObserver* sender) noexcept;
        virtual ~Event();

        /** Writes the change into the parameter. */
        virtual void apply();

        Parameter* parameter;
        double value;
        bool realtime = true; // cleared by the first stage when it hands the event on
        const ParameterObserver* sender;

        Event (const Event&) = delete;
        Event& operator= (const Event&) = delete;
    };

    /** A change given as a normalized value, 0 to 1. */
    class ScaledEvent : public Event
    {
    public:
        using Event::Event;
        void apply() override;
    };

    /** A block of bytes for a data parameter; keeps its own copy of them. */
    class DataEvent : public Event
    {
    public:
        /** Copies the bytes when there are any (data not null, size > 0); the
            size is kept either way.
        */
        DataEvent (DataParameter* parameter, const void* data, size_t size, const ParameterObserver* sender);
        ~DataEvent() override;

        void apply() override;

        DataParameter* dataParameter;
        std::unique_ptr<unsigned char[]> data;
        size_t size;
    };
}
