// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/EventQueue.h"

namespace marovel
{
EventQueue::EventQueue() noexcept
    : placeholder (nullptr, 0.0, nullptr)
{
    // Relaxed: the consumer reaches the queue through whatever hands the
    // queue to its thread (its start, a lock), which orders this store.
    head.store (&placeholder, std::memory_order_relaxed);

    // Release, last: every push exchanges the tail (seq_cst, so acquire), and
    // the first one reads this value, so any producer sees the placeholder's
    // link reset before it links behind it, however the queue reached it.
    // An operation on the atomic itself rather than a stand-alone fence, so
    // that ThreadSanitizer sees the ordering it checks.
    tail.store (&placeholder, std::memory_order_release);
}

EventQueue::~EventQueue() = default;

Event* EventQueue::tryPop (const Event* limit, bool stopAtData) noexcept
{
    // Relaxed: the consumer's own field.
    auto* first = head.load (std::memory_order_relaxed);

    // Acquire, here and below: pairs with the release store of the link, so
    // the event behind it is seen whole.
    auto* next = first->next.load (std::memory_order_acquire);

    if (first == &placeholder)
    {
        // A mark on the placeholder means that everything before it was
        // queued before the mark: the pass is complete.
        if (next == nullptr || limit == &placeholder)
            return nullptr;

        head.store (next, std::memory_order_release);
        first = next;
        next = next->next.load (std::memory_order_acquire);
    }

    if (stopAtData && first->carriesData)
        return nullptr;

    if (next != nullptr)
    {
        head.store (next, std::memory_order_release);
        return first;
    }

    // `first` is the last linked event. If it is not the tail, a push is
    // between its two steps: stop rather than wait for it.
    if (first != tail.load (std::memory_order_acquire))
        return nullptr;

    push (&placeholder);
    next = first->next.load (std::memory_order_acquire);

    if (next == nullptr)
        return nullptr; // another push came in before the placeholder and is not linked yet

    head.store (next, std::memory_order_release);
    return first;
}

bool EventQueue::isEmpty() const noexcept
{
    auto* first = head.load (std::memory_order_acquire);
    return first == &placeholder && first->next.load (std::memory_order_acquire) == nullptr;
}
}
