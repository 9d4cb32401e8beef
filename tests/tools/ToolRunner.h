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
};

/** Runs the tool in a folder; interruptAfter > 0 sends SIGINT that many
    seconds after the start. */
ToolRun runTool (const fs::path& folder, const std::vector<std::string>& arguments,
                 Hosting hosting = Hosting::ours, double interruptAfter = 0.0, Bounds bounds = {});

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
