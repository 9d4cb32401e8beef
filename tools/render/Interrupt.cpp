// SPDX-License-Identifier: GPL-3.0-or-later

// The handler may run on any thread (a hosted plug-in's own threads among
// them) while the main thread registers files. A slot is filled once and
// never reused, so its path is never rewritten after it is published.

#include "Interrupt.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace render
{

namespace
{
    constexpr int slotCount = 32;
    constexpr size_t pathBytes = 4096;

    char paths[slotCount][pathBytes];

    // Release on publishing and on dropping, acquire in the handler: a slot
    // seen in use has its whole path written.
    std::atomic<bool> inUse[slotCount];

    // Only the main thread hands out slots.
    int nextSlot = 0;

    // -1: signals act at once; 0: deferred, none yet; > 0: the deferred
    // signal. Sequentially consistent: it is read and written from the
    // handler and the main thread, rarely.
    std::atomic<int> deferred { -1 };

    void removeTemporaries() noexcept
    {
        for (int i = 0; i < slotCount; ++i)
            if (inUse[i].load (std::memory_order_acquire))
                unlink (paths[i]);
    }

    [[noreturn]] void endOn (int signal, const char* message) noexcept
    {
        removeTemporaries();
        const auto written = write (STDERR_FILENO, message, std::strlen (message));
        (void) written;
        _exit (128 + signal);
    }

    void onInterrupt (int signal)
    {
        auto expected = 0;

        if (deferred.compare_exchange_strong (expected, signal) || expected > 0)
            return;

        endOn (signal, "brisvantolumen-render: interrupted; nothing written\n");
    }

    void handle (int signal, void (*handler) (int))
    {
        struct sigaction action
        {};
        action.sa_handler = handler;
        action.sa_flags = SA_RESTART;
        sigfillset (&action.sa_mask);
        sigaction (signal, &action, nullptr);
    }
}

void catchInterrupts()
{
    for (auto signal : { SIGINT, SIGTERM, SIGHUP })
        handle (signal, onInterrupt);

    for (auto signal : { SIGXFSZ, SIGPIPE })
        handle (signal, SIG_IGN);
}

int keepTemporary (const std::string& path) noexcept
{
    if (nextSlot == slotCount || path.size() >= pathBytes)
        return -1;

    const auto slot = nextSlot++;
    std::memcpy (paths[slot], path.c_str(), path.size() + 1);
    inUse[slot].store (true, std::memory_order_release);
    return slot;
}

void forgetTemporary (int slot) noexcept
{
    if (slot >= 0 && slot < slotCount)
        inUse[slot].store (false, std::memory_order_release);
}

InterruptsDeferred::InterruptsDeferred() noexcept
{
    deferred.store (0);
}

InterruptsDeferred::~InterruptsDeferred()
{
    if (const auto signal = deferred.exchange (-1); signal > 0)
        endOn (signal, "brisvantolumen-render: interrupted once the outputs were written\n");
}

} // namespace render
