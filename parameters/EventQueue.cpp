// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/EventQueue.h"

namespace marovel
{
EventQueue::EventQueue() noexcept
    : tail (&placeholder), head (&placeholder), placeholder (nullptr, 0.0, nullptr)
{
    // seq_cst, a full fence: publishes the finished queue to whichever
    // threads use it next.
    std::atomic_thread_fence (std::memory_order_seq_cst);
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
