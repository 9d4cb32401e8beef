// SPDX-License-Identifier: GPL-3.0-or-later

// A change the host makes is never lost, whatever the host does next: save at
// once, bypass, stop sending blocks, or suspend.

#include "ModulePath.h"
#include "Vst2Host.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace moduletests
{

using namespace vst2;

namespace
{
    std::string textOf (const std::vector<uint8_t>& chunk)
    {
        return chunk.size() > 8 ? std::string (chunk.begin() + 8, chunk.end()) : std::string();
    }

    void processOneBlock (Plugin& plugin)
    {
        std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
        float* channels[] = { left.data(), right.data() };
        plugin.processReplacing (channels, channels, blockSize);
    }

    // Resumed with a block behind it, so the set is in deferred dispatch and
    // its realtime stage has run once on this "audio thread".
    std::unique_ptr<Plugin> playingModule (bool bypassed)
    {
        auto plugin = openModule();
        plugin->resume();
        processOneBlock (*plugin);

        if (bypassed)
        {
            plugin->setBypass (true);
            processOneBlock (*plugin);
        }

        return plugin;
    }
}

struct SaveCase
{
    const char* what;
    bool bypassed;
};

void PrintTo (const SaveCase& c, std::ostream* os) { *os << c.what; }

class ModuleSaveAtOnce : public testing::TestWithParam<SaveCase>
{};

TEST_P (ModuleSaveAtOnce, ChunkHoldsAChangeNoBlockHasApplied)
{
    auto plugin = playingModule (GetParam().bypassed);
    plugin->setParameter (2, 0.5f);

    const auto xml = textOf (plugin->getChunk());
    EXPECT_NE (xml.find ("ValleySize=\"50\""), std::string::npos) << xml;
    EXPECT_EQ (plugin->getParameter (2), 0.5f) << "the saved value is the one the host reads";

    // A second effect restored from it agrees.
    auto copy = openModule();
    copy->setChunk (plugin->getChunk());
    EXPECT_EQ (copy->getParameter (2), 0.5f);
}

INSTANTIATE_TEST_SUITE_P (Hosts, ModuleSaveAtOnce, testing::Values (SaveCase { "resumed", false }, SaveCase { "bypassed", true }),
                          [] (const testing::TestParamInfo<SaveCase>& test) { return std::string (test.param.what); });

TEST (ModuleSavedChanges, SuspendRightAfterAChangeAppliesIt)
{
    auto plugin = playingModule (false);
    plugin->setParameter (2, 0.25f);
    plugin->suspend();

    EXPECT_EQ (plugin->getParameter (2), 0.25f);
    EXPECT_EQ (plugin->parameterDisplay (2), "195.4 Hz");
    const auto xml = textOf (plugin->getChunk());
    EXPECT_NE (xml.find ("ValleySize=\"25\""), std::string::npos) << xml;
}

TEST (ModuleSavedChanges, WhenBlocksStopTheChangeIsAppliedAnyway)
{
    auto plugin = playingModule (false);
    plugin->setParameter (2, 0.5f);
    EXPECT_EQ (plugin->getParameter (2), 0.5f) << "the host reads back what it set";

    // The read-back holds at once. What the module saves holds the change
    // too, with no block to apply it: today at once, and however long it
    // may take the module to see that blocks stopped.
    const auto saved = [&plugin] { return textOf (plugin->getChunk()).find ("ValleySize=\"50\"") != std::string::npos; };

    for (const auto hang = std::chrono::steady_clock::now() + testsupport::hangLimit();
         ! saved() && std::chrono::steady_clock::now() < hang;)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    EXPECT_TRUE (saved()) << textOf (plugin->getChunk());
    EXPECT_EQ (plugin->getParameter (2), 0.5f);
    EXPECT_EQ (plugin->parameterDisplay (2), "2.5 kHz");

    // Blocks that come again carry on as before.
    processOneBlock (*plugin);
    plugin->setParameter (2, 0.25f);
    EXPECT_EQ (plugin->getParameter (2), 0.25f);
    processOneBlock (*plugin);
    EXPECT_EQ (plugin->getParameter (2), 0.25f);
    EXPECT_EQ (plugin->parameterDisplay (2), "195.4 Hz");
}

TEST (ModuleSavedChanges, WhileBypassedAStallChangesNothing)
{
    auto plugin = playingModule (true);
    plugin->setParameter (2, 0.5f);
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_EQ (plugin->getParameter (2), 0.5f) << "the host reads back what it set";

    plugin->setBypass (false);
    processOneBlock (*plugin);
    EXPECT_EQ (plugin->getParameter (2), 0.5f);
}

} // namespace moduletests
