// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "parameters/Event.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace marovel
{
/** Storage for a fixed number of events, made once, so that scheduling a
        change never allocates. Any thread may take and give back events at the
        same time; neither side locks or waits.
    */
class EventPool
{
public:
    /** Makes room for `capacity` events (at most 2^32 - 2). */
    explicit EventPool (size_t capacity);
    ~EventPool();

    /** An Event or a ScaledEvent from the pool, or null when none is free. */
    Event* makeEvent (Parameter* parameter, double value, const ParameterObserver* sender) noexcept;
    Event* makeScaledEvent (Parameter* parameter, double value, const ParameterObserver* sender) noexcept;

    /** Destroys an event made by this pool and frees its storage. */
    void recycle (Event* event) noexcept;

    size_t capacity() const noexcept { return count; }

    /** Free events right now; a snapshot when other threads use the pool. */
    size_t freeCount() const noexcept;

    EventPool (const EventPool&) = delete;
    EventPool& operator= (const EventPool&) = delete;

private:
    static constexpr uint32_t none = 0xffffffffu;

    struct alignas (Event) Slot
    {
        unsigned char bytes[sizeof (Event)];
    };

    void* take() noexcept;

    template <typename Kind>
    Event* make (Parameter* parameter, double value, const ParameterObserver* sender) noexcept;

    const size_t count;
    std::unique_ptr<Slot[]> slots;

    // Relaxed: each is written while its slot is free, before the release
    // CAS that pushes the slot, and read after the acquire load of `head`
    // that found it; a stale read only makes that CAS fail.
    std::unique_ptr<std::atomic<uint32_t>[]> nextFree;

    // A Treiber stack of free slots: the low 32 bits hold the top slot's
    // index, the high 32 bits a count of pushes and pops, so that a slot
    // taken and given back between another thread's load and its CAS fails
    // that CAS (no ABA). Acquire/release CAS: a taker sees the slot as its
    // last owner left it.
    alignas (64) std::atomic<uint64_t> head;
};
}
