// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace marovel
{
class Parameter;
class DataParameter;
class ParameterObserver;
class EventPool;
struct LatestChange;

/** One queued change: a value in the parameter's own units. Belongs to the
        queue that holds it; the second stage gives it back to its pool, or
        deletes it when it came from the heap.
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

    // The queue's link. Written by the thread that pushes the event, read by
    // the queue's consumer; the queue orders those (see EventQueue).
    std::atomic<Event*> next { nullptr };

    // Where the event goes when it is done: a pool, or null for the heap
    // (or, for a CoalescedEvent, back to its LatestChange).
    EventPool* pool = nullptr;
    bool coalesced = false;

    // Applying it may allocate or lock (a DataEvent): never on the audio thread.
    bool carriesData = false;

    // The parameter's LatestChange::writes when the change was scheduled.
    uint64_t writesSeen = 0;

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

/** Stands in a queue for the latest change of one parameter that found no
        pooled event: applying it applies whatever that latest change is by then.
        Owned by its LatestChange; never deleted or pooled.
    */
class CoalescedEvent : public Event
{
public:
    explicit CoalescedEvent (LatestChange& owner) noexcept;
    void apply() override;

    LatestChange& latest;
};

/** The latest change of one parameter, kept without an event of its own
        while no pooled event is free. Writers store the value and its kind, then
        queue `applyMarker` unless it is queued already; the first stage takes the
        marker, applies the value as it is then, and queues `announceMarker` for
        the second stage the same way. See ConcurrentParameterSet.cpp.
    */
struct LatestChange
{
    explicit LatestChange (Parameter* parameter) noexcept;

    enum Kind
    {
        inOwnUnits = 0,
        normalized = 1
    };

    // A writer first counts itself in `writes` (acq_rel), then stores the
    // value and then its kind (release both); the first stage reads the
    // kind, the value and then `writes` (acquire all), so the count it reads
    // covers every write whose value it may have read.
    std::atomic<uint64_t> writes { 0 };
    std::atomic<double> values[2] { { 0.0 }, { 0.0 } };
    std::atomic<int> kind { inOwnUnits };

    // Set by the writer that queues a marker, cleared by the stage that takes
    // it, both acq_rel exchanges: of two writers and a taker, the order on
    // the flag decides who queues, and a taker sees every value stored
    // before the flag it clears.
    std::atomic<bool> applyQueued { false };
    std::atomic<bool> announceQueued { false };

    CoalescedEvent applyMarker;
    CoalescedEvent announceMarker;

    // Pooled events that came up after a newer value had been applied.
    std::atomic<uint64_t> superseded { 0 };

    /** First stage: applies the latest change, unless all it holds is what
            this record applied last (its marker came round again for a value
            that the previous round had already taken). Returns true if applied.
        */
    bool applyIfNew();

    /** First stage, for a pooled event of this parameter: false when a
            value stored here after the event was scheduled has already been
            applied (the marker can be ahead of events scheduled just before
            it), so the event is out of date and merges into that value.
        */
    bool admits (const Event& event) noexcept
    {
        if (event.writesSeen < appliedWrites)
        {
            // Relaxed: a statistic; only this thread writes it.
            superseded.store (superseded.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return false;
        }

        appliedLast = false;
        return true;
    }

private:
    // Used only by the thread running the first stage, ordered by its claim.
    bool appliedLast = false;
    int lastKind = inOwnUnits;
    double lastValue = 0.0;
    uint64_t appliedWrites = 0;

public:
    LatestChange (const LatestChange&) = delete;
    LatestChange& operator= (const LatestChange&) = delete;
};

/** Gives a finished event back where it came from: its pool, the heap, or
        (a marker) nowhere.
    */
void disposeEvent (Event* event) noexcept;
}
