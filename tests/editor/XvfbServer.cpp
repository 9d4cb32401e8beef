#include "XvfbServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace editor_test
{

XvfbServer::XvfbServer()
{
    int fds[2];

    if (pipe (fds) != 0)
        return;

    pid = fork();

    if (pid == 0)
    {
        // The server goes with the test process, however that ends.
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        close (fds[0]);
        const auto fd = std::to_string (fds[1]);
        execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24",
                "-nolisten", "tcp", "-noreset", (char*) nullptr);
        _exit (127);
    }

    close (fds[1]);

    if (pid < 0)
    {
        close (fds[0]);
        return;
    }

    // Xvfb writes its display number once it accepts connections.
    std::string number;
    pollfd readable { fds[0], POLLIN, 0 };

    while (poll (&readable, 1, 10000) > 0)
    {
        char c = 0;

        if (read (fds[0], &c, 1) != 1 || c == '\n')
            break;

        number += c;
    }

    close (fds[0]);

    if (! number.empty())
    {
        display = ":" + number;
        setenv ("DISPLAY", display.c_str(), 1);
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
