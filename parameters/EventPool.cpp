// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/EventPool.h"

#include <new>
#include <stdexcept>

namespace marovel
{
// Keeps free slots on a lock-free stack threaded through nextFree, with slot indices standing in
// for pointers so that index and change count fit one atomic word. The constructor links the slots
// in order; make takes one and builds the event in it, and recycle destroys the event before
// pushing its slot back.
static_assert (std::atomic<uint64_t>::is_always_lock_free, "events are taken on the audio thread");
static_assert (sizeof (ScaledEvent) == sizeof (Event), "both kinds share the pool's slots");

EventPool::EventPool (size_t capacity)
    : count (capacity), slots (new Slot[capacity]), nextFree (new std::atomic<uint32_t>[capacity])
{
    // The value none ends the list, so it can't also be a slot index.
    if (capacity >= none)
        throw std::length_error ("event pool too large");

    for (size_t i = 0; i < capacity; ++i)
        nextFree[i].store (i + 1 < capacity ? uint32_t (i + 1) : none, std::memory_order_relaxed);

    // Release: publishes the free list to whichever thread takes first.
    head.store (capacity > 0 ? 0 : none, std::memory_order_release);
}

EventPool::~EventPool() = default;

void* EventPool::take() noexcept
{
    auto top = head.load (std::memory_order_acquire);

    for (;;)
    {
        const auto index = uint32_t (top);

        if (index == none)
            return nullptr;

        const auto next = nextFree[index].load (std::memory_order_relaxed);
        // A top of count 3 and index 5 whose link is 7 becomes count 4 and index 7.
        const auto replacement = ((top >> 32) + 1) << 32 | next;

        // On failure top is reloaded with the current head, so index and link are worked out
        // afresh.
        if (head.compare_exchange_weak (top, replacement, std::memory_order_acq_rel, std::memory_order_acquire))
            return slots[index].bytes;
    }
}

template <typename Kind>
Event* EventPool::make (Parameter* parameter, double value, const ParameterObserver* sender) noexcept
{
    auto* storage = take();

    if (storage == nullptr)
        return nullptr;

    auto* event = new (storage) Kind (parameter, value, sender);
    event->pool = this;
    return event;
}

Event* EventPool::makeEvent (Parameter* parameter, double value, const ParameterObserver* sender) noexcept
{
    return make<Event> (parameter, value, sender);
}

Event* EventPool::makeScaledEvent (Parameter* parameter, double value, const ParameterObserver* sender) noexcept
{
    return make<ScaledEvent> (parameter, value, sender);
}

void EventPool::recycle (Event* event) noexcept
{
    const auto index = uint32_t (reinterpret_cast<Slot*> (event) - slots.get());
    // Must precede the push: once the slot is on the stack, another thread may build a new event
    // in it.
    event->~Event();

    auto top = head.load (std::memory_order_relaxed);

    do
    {
        nextFree[index].store (uint32_t (top), std::memory_order_relaxed);
    } while (! head.compare_exchange_weak (top, ((top >> 32) + 1) << 32 | index,
                                           std::memory_order_release, std::memory_order_relaxed));
}

size_t EventPool::freeCount() const noexcept
{
    size_t n = 0;

    // Links may change during the walk; the bound on n ends it even if they lead in circles.
    for (auto index = uint32_t (head.load (std::memory_order_acquire)); index != none && n <= count;
         index = nextFree[index].load (std::memory_order_relaxed))
        ++n;

    return n;
}
}
