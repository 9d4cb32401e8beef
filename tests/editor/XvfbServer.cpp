// SPDX-License-Identifier: GPL-3.0-or-later

#include "XvfbServer.h"
#include "tests/support/Watchdog.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace editor_test
{

namespace
{
    /** Starts Xvfb on one display; returns its number once it accepts
        connections, or an empty text (and no process) if it did not start.
    */
    std::string startOn (int number, pid_t& pid)
    {
        int fds[2];

        if (pipe (fds) != 0)
            return {};

        pid = fork();

        if (pid == 0)
        {
            // The server goes with the test process, however that ends.
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            close (fds[0]);
            const auto display = ":" + std::to_string (number);
            const auto fd = std::to_string (fds[1]);
            execlp ("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "800x600x24",
                    "-nolisten", "tcp", "-noreset", (char*) nullptr);
            _exit (127);
        }

        close (fds[1]);

        if (pid < 0)
        {
            close (fds[0]);
            return {};
        }

        // Xvfb writes its display number once it is ready; a server that
        // cannot take the display exits and closes the pipe instead.
        std::string written;
        pollfd readable { fds[0], POLLIN, 0 };

        while (poll (&readable, 1, (int) testsupport::hangLimit (std::chrono::minutes (1)).count()) > 0)
        {
            char c = 0;

            if (read (fds[0], &c, 1) != 1 || c == '\n')
                break;

            written += c;
        }

        close (fds[0]);

        if (written.empty())
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
            pid = -1;
        }

        return written;
    }
}

XvfbServer::XvfbServer()
{
    // Well away from the displays that desktops and other tools use, spread
    // by process so that parallel test processes rarely collide. The tests'
    // servers keep to ranges of their own, since one dying on a number
    // removes the socket of a new one there: these 64-495, the standalone
    // tests' 500-739 (standalone-jack.sh, StandaloneScaleTests.cpp) and the
    // Ardour GUI test's 900-929 (tests/ardour/editor-edit.sh).
    const int first = 64 + (int) (getpid() % 400);

    for (int number = first; number < first + 32; ++number)
    {
        struct stat info;
        const auto lock = "/tmp/.X" + std::to_string (number) + "-lock";

        if (stat (lock.c_str(), &info) == 0)
            continue;

        const auto written = startOn (number, pid);

        if (! written.empty())
        {
            display = ":" + written;
            setenv ("DISPLAY", display.c_str(), 1);
            return;
        }
    }
}

XvfbServer::~XvfbServer()
{
    if (pid > 0)
    {
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
    }
}

} // namespace editor_test
