#include "parameters/EventQueue.h"

namespace marovel
{
    namespace
    {
        size_t capacityFor (size_t entries) noexcept
        {
            size_t capacity = 1;

            while (capacity < entries + 1)
                capacity <<= 1;

            return capacity;
        }
    }

    QueueBlock::QueueBlock (size_t blockCapacity)
        : slots (new Event*[blockCapacity])
        , capacity (blockCapacity)
    {
    }

    QueueBlock::~QueueBlock()
    {
        delete[] slots;
    }

    //==============================================================================
    EventQueue::EventQueue (size_t capacity)
        : largestCapacity (capacityFor (capacity))
    {
        auto* block = new QueueBlock (largestCapacity);
        block->nextBlock.store (block, std::memory_order_relaxed);
        readBlock.store (block, std::memory_order_relaxed);

        // seq_cst, a full fence: publishes the finished queue to whichever
        // threads use it next.
        writeBlock.store (block, std::memory_order_seq_cst);
    }

    EventQueue::~EventQueue()
    {
        // seq_cst, a full fence: everything the last users did is seen here.
        auto* first = readBlock.load (std::memory_order_seq_cst);
        auto* block = first;

        do
        {
            auto* next = block->nextBlock.load (std::memory_order_relaxed);
            delete block;
            block = next;
        } while (block != first);
    }

    void EventQueue::pushSlow (Event* event)
    {
        // Relaxed: the producer's own fields.
        auto* block = writeBlock.load (std::memory_order_relaxed);
        const auto tail = block->writeIndex.load (std::memory_order_relaxed);
        const auto nextTail = (tail + 1) & (block->capacity - 1);

        if (nextTail != block->knownReadIndex
            || nextTail != (block->knownReadIndex = block->readIndex.load (std::memory_order_acquire)))
        {
            block->slots[tail] = event;
            block->writeIndex.store (nextTail, std::memory_order_release);
            return;
        }

        auto* next = block->nextBlock.load (std::memory_order_relaxed);

        if (next != readBlock.load (std::memory_order_acquire))
        {
            // The consumer has left this block, so it is empty: reuse it. The old
            // look at its readIndex is a lap behind by now; take a fresh one.
            const auto nextBlockTail = next->writeIndex.load (std::memory_order_relaxed);
            next->knownReadIndex = next->readIndex.load (std::memory_order_acquire);
            next->slots[nextBlockTail] = event;
            next->writeIndex.store ((nextBlockTail + 1) & (next->capacity - 1), std::memory_order_release);
            writeBlock.store (next, std::memory_order_release);
            return;
        }

        // Every block holds entries: grow. Nothing changes unless this succeeds.
        auto* grown = new QueueBlock (largestCapacity * 2);
        largestCapacity *= 2;
        grown->slots[0] = event;
        grown->writeIndex.store (1, std::memory_order_relaxed);
        grown->nextBlock.store (next, std::memory_order_relaxed);
        block->nextBlock.store (grown, std::memory_order_release);
        writeBlock.store (grown, std::memory_order_release);
    }

    bool EventQueue::tryPopSlow (Event*& event) noexcept
    {
        // Relaxed: the consumer's own fields.
        auto* front = readBlock.load (std::memory_order_relaxed);
        auto head = front->readIndex.load (std::memory_order_relaxed);

        if (head == front->knownWriteIndex)
        {
            // writeBlock before the block's writeIndex: the other way round, the
            // producer could fill this block and move on in between, and a
            // filled block ahead would pass for an empty queue.
            auto* last = writeBlock.load (std::memory_order_acquire);
            front->knownWriteIndex = front->writeIndex.load (std::memory_order_acquire);

            if (head == front->knownWriteIndex)
            {
                if (front == last)
                    return false;

                // The producer only moves on after writing into the next block,
                // so it holds at least one entry.
                front = front->nextBlock.load (std::memory_order_acquire);
                readBlock.store (front, std::memory_order_release);
                head = front->readIndex.load (std::memory_order_relaxed);
                front->knownWriteIndex = front->writeIndex.load (std::memory_order_acquire);
            }
        }

        event = front->slots[head];
        front->readIndex.store ((head + 1) & (front->capacity - 1), std::memory_order_release);
        return true;
    }

    bool EventQueue::isEmpty() const noexcept
    {
        // Same order as tryPop, for the same reason.
        auto* last = writeBlock.load (std::memory_order_acquire);
        auto* front = readBlock.load (std::memory_order_acquire);
        return front == last
            && front->readIndex.load (std::memory_order_acquire) == front->writeIndex.load (std::memory_order_acquire);
    }

    size_t EventQueue::blockCount() const noexcept
    {
        auto* first = readBlock.load (std::memory_order_acquire);
        size_t count = 1;

        for (auto* b = first->nextBlock.load (std::memory_order_acquire); b != first; b = b->nextBlock.load (std::memory_order_acquire))
            ++count;

        return count;
    }
}
