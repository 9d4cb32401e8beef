// SPDX-License-Identifier: GPL-3.0-or-later

#include "Interrupt.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace render
{

namespace
{
    // Set by the signal handler, read by the render loop; relaxed is enough
    // for a flag that only asks the loop to stop.
    std::atomic<bool> flag { false };

    void onInterrupt (int)
    {
        flag.store (true, std::memory_order_relaxed);
    }

    void handle (int signal, void (*handler) (int), int flags)
    {
        struct sigaction action
        {};
        action.sa_handler = handler;
        action.sa_flags = flags;
        sigemptyset (&action.sa_mask);
        sigaction (signal, &action, nullptr);
    }
}

void catchInterrupts()
{
    // The handler gives way to the default after one signal.
    for (auto signal : { SIGINT, SIGTERM })
        handle (signal, onInterrupt, (int) (SA_RESETHAND | SA_RESTART));
}

bool interrupted() noexcept
{
    return flag.load (std::memory_order_relaxed);
}

InterruptsEndTheProcess::InterruptsEndTheProcess()
{
    for (auto signal : { SIGINT, SIGTERM })
        handle (signal, SIG_DFL, 0);
}

InterruptsEndTheProcess::~InterruptsEndTheProcess()
{
    if (! interrupted())
        catchInterrupts();
}

} // namespace render
