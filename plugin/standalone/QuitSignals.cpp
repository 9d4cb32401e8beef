// SPDX-License-Identifier: GPL-3.0-or-later

#include "QuitSignals.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
volatile std::sig_atomic_t writeEnd = -1;

void onSignal (int)
{
    const char byte = 'q';
    [[maybe_unused]] const auto written = write (writeEnd, &byte, 1);
}
}

QuitSignals::QuitSignals (std::function<void()> onQuit)
    : quit (std::move (onQuit))
{
    if (pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    writeEnd = pipeEnds[1];
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [this] (int fd) {
        char bytes[16];
        while (read (fd, bytes, sizeof (bytes)) > 0)
        {
        }

        quit();
    });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (pipeEnds[0] < 0)
        return;

    std::signal (SIGINT, SIG_DFL);
    std::signal (SIGTERM, SIG_DFL);
    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    writeEnd = -1;
    close (pipeEnds[0]);
    close (pipeEnds[1]);
}
