// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// brisvantolumen-render run as a user runs it: a subprocess in a scratch
// folder, its exit status and output collected.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tooltest
{

namespace fs = std::filesystem;

struct ToolRun
{
    int status = -1; // 128 + signal if it died of one
    bool timedOut = false; // killed when over its time bound
    std::string out, err;
};

/** How a run treats the module it loads. */
enum class Hosting
{
    ours,
    // Third-party modules may leak at unload, which is theirs to fix: leak
    // checking is off for those runs, every other check stays.
    foreign
};

/** Bounds for a run on hostile input: it is killed past seconds, and its
    address space is capped (not under ASan, which reserves terabytes). */
struct Bounds
{
    double seconds = 0.0; // 0: no bound
    size_t memoryBytes = 0; // 0: no bound
    size_t fileBytes = 0; // the largest file it may write (ulimit -f); 0: no bound
};

/** Runs the tool in a folder; interruptAfter > 0 sends SIGINT that many
    seconds after the start. */
ToolRun runTool (const fs::path& folder, const std::vector<std::string>& arguments,
                 Hosting hosting = Hosting::ours, double interruptAfter = 0.0, Bounds bounds = {});

/** A run started and not yet waited for, so that a test can feed it, hold
    it in a phase and signal it. Standard input and output are the given
    descriptors (-1: none, and a capture file); the caller closes its own. */
class StartedTool
{
public:
    StartedTool (const fs::path& folder, const std::vector<std::string>& arguments, int input = -1, int output = -1,
                 Bounds bounds = {});
    ~StartedTool();

    void signal (int number);

    /** Waits for the end; past watchdogSeconds it is killed (timedOut). */
    ToolRun wait (double watchdogSeconds = 120.0);

    StartedTool (const StartedTool&) = delete;
    StartedTool& operator= (const StartedTool&) = delete;

private:
    fs::path folder;
    int child = -1;
};

std::string slurp (const fs::path& path);

/** The names in a folder, sorted. */
std::vector<std::string> filesIn (const fs::path& folder);

/** A fresh folder per test, kept when the test fails. */
class ScratchFolderTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    fs::path folder;
};

} // namespace tooltest
