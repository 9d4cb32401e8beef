// SPDX-License-Identifier: GPL-3.0-or-later

#include "QuitSignals.h"

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace
{
// Takes SIGINT and SIGTERM out of normal delivery and reads them from a descriptor on JUCE's event
// loop. The mask and the signalfd use the same set, since a signal left unblocked would still end
// the process instead of waiting to be read.
sigset_t quitSignals() noexcept
{
    sigset_t set;
    sigemptyset (&set);
    sigaddset (&set, SIGINT);
    sigaddset (&set, SIGTERM);
    return set;
}
}

void QuitSignals::block() noexcept
{
    const auto set = quitSignals();
    pthread_sigmask (SIG_BLOCK, &set, nullptr);
}

QuitSignals::QuitSignals (std::function<void()> onQuit)
    : quit (std::move (onQuit))
{
    const auto set = quitSignals();
    fd = signalfd (-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);

    if (fd < 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) {
        signalfd_siginfo info;
        bool received = false;

        // Reads until nothing is pending, so SIGINT and SIGTERM arriving together give one call of
        // quit().
        while (read (fd, &info, sizeof (info)) == (ssize_t) sizeof (info))
            received = true;

        if (received)
            quit();
    });
}

QuitSignals::~QuitSignals()
{
    if (fd < 0)
        return;

    // Unregistered before closing, so that the loop never polls a closed descriptor.
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    close (fd);
}
