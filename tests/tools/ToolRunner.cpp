// SPDX-License-Identifier: GPL-3.0-or-later

#include "ToolRunner.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tooltest
{

namespace
{
    // Runs the tool as a child process and collects its exit status and output. Both runTool and
    // StartedTool fork, and the child goes through execTool, which sets limits and descriptors
    // before it becomes the tool. The parent reaps it in waitFor, then reads and deletes the
    // .stdout and .stderr captures in the run's folder. runTool does all this in one call, while
    // StartedTool keeps the process id between its constructor and wait().
    const std::string tool = RENDER_TOOL;

    [[noreturn]] void execTool (const fs::path& folder, const std::vector<std::string>& arguments, Hosting hosting,
                                const Bounds& bounds, const fs::path& outPath, const fs::path& errPath,
                                int input = -1, int output = -1)
    {
        // Setup failures leave by _exit, so the forked copy never runs the test program's exit
        // handlers or flushes its inherited buffers. Status 125 means the folder could not be
        // entered, 126 that execv failed.
        if (chdir (folder.c_str()) != 0)
            _exit (125);

        if (hosting == Hosting::foreign)
        {
            const auto* asan = std::getenv ("ASAN_OPTIONS");
            // Appended last because a later ASan option overrides an earlier one; options already
            // in the environment stay.
            const auto options = std::string (asan != nullptr ? asan : "") + ":detect_leaks=0";
            setenv ("ASAN_OPTIONS", options.c_str(), 1);
        }

        if (bounds.memoryBytes > 0)
        {
            // Soft and hard limit are equal, so an unprivileged tool cannot raise it again. Set
            // after the fork, it leaves the test process alone.
            const rlimit limit { bounds.memoryBytes, bounds.memoryBytes };
            setrlimit (RLIMIT_AS, &limit);
        }

        if (bounds.fileBytes > 0)
        {
            // Writing past this raises SIGXFSZ, which is put back to its default below and so ends
            // the tool. The capture files count too.
            const rlimit limit { bounds.fileBytes, bounds.fileBytes };
            setrlimit (RLIMIT_FSIZE, &limit);
        }

        const int in = input >= 0 ? input : open ("/dev/null", O_RDONLY);
        const int out = output >= 0 ? output : open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The copies on 0 to 2 survive the close_range below, which drops the originals.
        dup2 (in, STDIN_FILENO);
        dup2 (out, STDOUT_FILENO);
        dup2 (err, STDERR_FILENO);

        // Nothing else of the test's: a pipe end left open here would never
        // give the tool its end of file.
        close_range (3, ~0U, 0);

        // The test's own signal dispositions are not the tool's.
        for (int number : { SIGINT, SIGTERM, SIGPIPE, SIGXFSZ })
            signal (number, SIG_DFL);

        std::vector<char*> argv { const_cast<char*> (tool.c_str()) };

        for (const auto& a : arguments)
            argv.push_back (const_cast<char*> (a.c_str()));

        // execv finds the end of the arguments by this null.
        argv.push_back (nullptr);
        execv (tool.c_str(), argv.data());
        _exit (126);
    }

    /** Waits for the child, killing it once it is over its time bound. */
    int waitFor (pid_t child, double seconds, bool& timedOut)
    {
        int status = 0;

        if (seconds <= 0.0)
        {
            waitpid (child, &status, 0);
            return status;
        }

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);

        // WNOHANG gives 0 while the child still runs; once it has ended, the same call reaps it
        // and fills status.
        while (waitpid (child, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                timedOut = true;
                kill (child, SIGKILL);
                // SIGKILL cannot be caught, so this wait ends; it reaps the child and makes the
                // status read 128 + 9 = 137.
                waitpid (child, &status, 0);
                break;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        return status;
    }
}

ToolRun runTool (const fs::path& folder, const std::vector<std::string>& arguments, Hosting hosting,
                 double interruptAfter, Bounds bounds)
{
    const auto outPath = folder / ".stdout", errPath = folder / ".stderr";
    const auto child = fork();

    if (child == 0)
        execTool (folder, arguments, hosting, bounds, outPath, errPath);

    if (interruptAfter > 0.0)
    {
        // This delay comes before waitFor starts its clock, so bounds.seconds counts from after
        // the interrupt. A tool that has already ended is still unreaped here, so its id cannot
        // belong to another process.
        usleep ((useconds_t) (interruptAfter * 1.0e6));
        kill (child, SIGINT);
    }

    ToolRun run;
    const auto status = waitFor (child, bounds.seconds, run.timedOut);
    // An exit code passes through unchanged; death by SIGINT gives 128 + 2 = 130.
    run.status = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    run.out = slurp (outPath);
    run.err = slurp (errPath);
    // Removed so that filesIn lists only what the tool and the test left.
    fs::remove (outPath);
    fs::remove (errPath);
    return run;
}

StartedTool::StartedTool (const fs::path& where, const std::vector<std::string>& arguments, int input, int output,
                          Bounds bounds)
    : folder (where)
{
    child = fork();

    if (child == 0)
        execTool (folder, arguments, Hosting::ours, bounds, folder / ".stdout", folder / ".stderr", input, output);
}

StartedTool::~StartedTool()
{
    // False after wait() or a failed fork, where child is -1: kill would take that as every
    // process it may signal.
    if (child > 0)
    {
        kill (child, SIGKILL);
        waitpid (child, nullptr, 0);
    }
}

// Needs a child not yet reaped, so call it before wait().
void StartedTool::signal (int number)
{
    kill (child, number);
}

ToolRun StartedTool::wait (double watchdogSeconds)
{
    ToolRun run;
    const auto status = waitFor (child, watchdogSeconds, run.timedOut);
    // The id is free for reuse once reaped, so the destructor must not signal it.
    child = -1;
    run.status = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    // With a caller's output descriptor the child creates no .stdout, and a missing file reads as
    // empty.
    run.out = slurp (folder / ".stdout");
    run.err = slurp (folder / ".stderr");
    fs::remove (folder / ".stdout");
    fs::remove (folder / ".stderr");
    return run;
}

std::string slurp (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> filesIn (const fs::path& folder)
{
    std::vector<std::string> names;

    // Takes subfolders' names too, without descending; the iteration order is unspecified, hence
    // the sort.
    for (const auto& entry : fs::directory_iterator (folder))
        names.push_back (entry.path().filename().string());

    std::sort (names.begin(), names.end());
    return names;
}

void ScratchFolderTest::SetUp()
{
    // The process id keeps test programs running at once apart, the test name the tests within
    // one.
    folder = fs::temp_directory_path() / ("render-tool-" + std::to_string (getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all (folder);
    fs::create_directories (folder);
}

void ScratchFolderTest::TearDown()
{
    if (! HasFailure())
        fs::remove_all (folder);
}

} // namespace tooltest
