// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "parameters/Event.h"

#include <atomic>

namespace marovel
{
/** A FIFO of events linked through their own `next` fields, so that it
        never allocates: any number of threads may push at once, one thread at a
        time pops. Neither side locks or waits. Owns no event.

        A push is an exchange of the tail and then the link from the previous
        tail; a consumer that meets a push between those two steps finds the
        queue empty from there on until the link lands, and tries again later.
        So each producer's events come out in its order, and an event pushed
        after another one's push has returned (on any thread) comes out after it.
        Every ordering is an acquire or release on the atomics themselves, none
        a stand-alone fence, so that ThreadSanitizer checks all of them.
    */
class EventQueue
{
public:
    EventQueue() noexcept;
    ~EventQueue();

    /** Any thread. The event must not be in any queue. */
    void push (Event* event) noexcept
    {
        // Relaxed: published by the release half of the exchange below.
        event->next.store (nullptr, std::memory_order_relaxed);

        // Releases the event's fields to whoever follows the link, and
        // acquires the previous tail's own reset of its link, which the
        // store below must come after. seq_cst (the same instruction as
        // acq_rel on x86): a producer's push and its later look at whether
        // the consumer's thread rests, against that thread's note that it
        // rests and its look at the tail, are in one total order (see
        // ConcurrentParameterSet.cpp).
        auto* previous = tail.exchange (event, std::memory_order_seq_cst);

        // Release: a consumer that reads the link (acquire) sees the event.
        previous->next.store (event, std::memory_order_release);
    }

    /** Where a pass that should take only what is queued now must stop:
            the newest event at this moment (or the queue's own placeholder).
            Consumer side.
        */
    const Event* mark() const noexcept { return tail.load (std::memory_order_acquire); }

    /** Consumer side: the oldest event, or null when the queue is empty or its
            oldest link is still being written. With a mark, stops once the
            event that was the newest at mark() has been popped: the caller
            checks for it; null means no limit. With stopAtData, an event that
            carries data is left at the front and null returned.
        */
    Event* tryPop (const Event* limit = nullptr, bool stopAtData = false) noexcept;

    /** True when nothing is queued. Exact for the consumer; from any other
            thread a snapshot that may be stale.
        */
    bool isEmpty() const noexcept;

    /** False once anything has been pushed since the consumer last took
            the newest event (seq_cst); any thread.
        */
    bool tailIsPlaceholder() const noexcept { return tail.load (std::memory_order_seq_cst) == &placeholder; }

    EventQueue (const EventQueue&) = delete;
    EventQueue& operator= (const EventQueue&) = delete;

private:
    // The newest event (or the placeholder); every producer exchanges it.
    alignas (64) std::atomic<Event*> tail;

    // The oldest event not yet popped, or the placeholder in front of it.
    // Written by the consumer only; release, so that another thread's
    // isEmpty() (acquire) follows a consistent link.
    alignas (64) std::atomic<Event*> head;

    // Kept in the list so that it is never empty: the consumer pushes it
    // back whenever it takes the last event.
    Event placeholder;
};
}
