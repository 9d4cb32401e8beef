#pragma once

#include <atomic>
#include <cstddef>

namespace marovel
{
    class Event;

    /** One ring buffer of event slots; a link in EventQueue's ring of blocks.
        The producer's and the consumer's indexes sit on cache lines of their own.
    */
    struct QueueBlock
    {
        explicit QueueBlock (size_t capacity);
        ~QueueBlock();

        QueueBlock (const QueueBlock&) = delete;
        QueueBlock& operator= (const QueueBlock&) = delete;

        // Written by the consumer only. Released after the slot has been read, so
        // the producer (acquire) never reuses a slot that is still being read.
        alignas (64) std::atomic<size_t> readIndex { 0 };
        size_t knownWriteIndex = 0; // consumer's last look at writeIndex; never ahead of it

        // Written by the producer only. Released after the slot has been written,
        // so the consumer (acquire) sees the entry and whatever it points to.
        alignas (64) std::atomic<size_t> writeIndex { 0 };
        size_t knownReadIndex = 0; // producer's last look at readIndex; never ahead of it

        // Written by the producer only, released when a new block is linked in;
        // the consumer follows it with acquire.
        alignas (64) std::atomic<QueueBlock*> nextBlock { nullptr };
        Event** const slots;
        const size_t capacity; // a power of two; holds capacity - 1 entries
    };

    /** A FIFO of event pointers for one producing and one consuming thread at a
        time. Neither side locks or waits; push() grows the queue by linking a
        block of twice the largest capacity so far when every block is full, and
        blocks are reused for ever after. Owns its blocks, never its entries.

        Each side keeps its last look at the other side's index of a block and
        reads the shared index again only when that look says full (producer)
        or empty (consumer), so the shared cache line is touched about once per
        lap instead of once per entry. While a side stays in a block a stale
        look only understates the room or the entries there, since the other
        index only moves on; on entering a block a side takes a fresh look.
    */
    class EventQueue
    {
    public:
        /** Room for at least the given number of entries before the first growth. */
        explicit EventQueue (size_t capacity);
        ~EventQueue();

        /** Producer side. Throws std::bad_alloc only when growing fails, and then
            keeps exactly the entries it held before.
        */
        void push (Event* event)
        {
            // The common case inline: room by the last look. Relaxed loads of the
            // producer's own fields; the release store publishes the entry.
            auto* block = writeBlock.load (std::memory_order_relaxed);
            const auto tail = block->writeIndex.load (std::memory_order_relaxed);
            const auto nextTail = (tail + 1) & (block->capacity - 1);

            if (nextTail == block->knownReadIndex)
                return pushSlow (event);

            block->slots[tail] = event;
            block->writeIndex.store (nextTail, std::memory_order_release);
        }

        /** Consumer side. False when empty. */
        bool tryPop (Event*& event) noexcept
        {
            // The common case inline: an entry by the last look, whose writeIndex
            // was read with acquire. The release store frees the slot.
            auto* front = readBlock.load (std::memory_order_relaxed);
            const auto head = front->readIndex.load (std::memory_order_relaxed);

            if (head == front->knownWriteIndex)
                return tryPopSlow (event);

            event = front->slots[head];
            front->readIndex.store ((head + 1) & (front->capacity - 1), std::memory_order_release);
            return true;
        }

        /** True when nothing is pending. Exact on the consumer's thread while no
            push runs; from any other thread a snapshot that may be stale.
        */
        bool isEmpty() const noexcept;

        /** Number of blocks in the ring and the capacity of the largest; read
            only while no other thread uses the queue.
        */
        size_t blockCount() const noexcept;
        size_t largestBlockCapacity() const noexcept { return largestCapacity; }

        EventQueue (const EventQueue&) = delete;
        EventQueue& operator= (const EventQueue&) = delete;

    private:
        void pushSlow (Event* event);
        bool tryPopSlow (Event*& event) noexcept;

        // Written by the consumer only (release, after it has left a drained
        // block); the producer reads it (acquire) before reusing that block.
        alignas (64) std::atomic<QueueBlock*> readBlock;

        // Written by the producer only (release, after an entry has been put into
        // the block); the consumer reads it (acquire) before readBlock's indexes.
        alignas (64) std::atomic<QueueBlock*> writeBlock;
        size_t largestCapacity; // producer only

        char padding[64 - sizeof (std::atomic<QueueBlock*>) - sizeof (size_t)];
    };
}
