// SPDX-License-Identifier: GPL-3.0-or-later

#include "IdentityCases.h"
#include "ModulePath.h"
#include "Vst2Host.h"
#include "tests/support/EditorSize.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <random>
#include <vector>

namespace moduletests
{

using namespace vst2;

namespace
{
    // Filler for the text buffers handed to the plugin. It must not be zero: a zero filler would
    // pass for a terminator the plugin never wrote.
    constexpr char guardByte = '\x7f';
    constexpr size_t guardSize = 32;

    // Two channels of noise fixed by the seed, so the same seed gives the same samples in each
    // run. Tests copy a block before processing and compare with the copy afterwards.
    struct StereoBlock
    {
        explicit StereoBlock (int numSamples, unsigned seed = 1)
            : left ((size_t) numSamples), right ((size_t) numSamples)
        {
            std::mt19937 random (seed);
            std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

            // Both channels draw in turn from one generator, so left and right differ and a mix-up
            // of the two would show in a comparison.
            for (size_t i = 0; i < left.size(); ++i)
            {
                left[i] = noise (random);
                right[i] = noise (random);
            }
        }

        // Fills the pointers anew on each call, because a copied block starts with pointers that
        // still lead into the vectors of the block it came from. The result stays valid only while
        // this block lives.
        float* const* channels() noexcept
        {
            pointers[0] = left.data();
            pointers[1] = right.data();
            return pointers;
        }

        int size() const noexcept { return (int) left.size(); }

        // Compares bits, not numbers: 0.0 and -0.0 count as different. The length comes from this
        // block, so the other one must be at least as long.
        bool operator== (const StereoBlock& other) const
        {
            return std::memcmp (left.data(), other.left.data(), left.size() * sizeof (float)) == 0
                   && std::memcmp (right.data(), other.right.data(), right.size() * sizeof (float)) == 0;
        }

        std::vector<float> left, right;
        float* pointers[2] {};
    };

    // Input and output are the same memory, so the input is gone afterwards. A caller that wants
    // to compare has to copy the block first.
    void processInPlace (Plugin& plugin, StereoBlock& block)
    {
        plugin.processReplacing (block.channels(), block.channels(), block.size());
    }

    // Linux keeps one directory per thread under /proc/self/task, so the entries are the running
    // threads once "." and ".." are skipped. Returns 0 where the directory cannot be opened.
    int threadCount()
    {
        int count = 0;

        if (auto* dir = opendir ("/proc/self/task"))
        {
            while (auto* entry = readdir (dir))
                if (entry->d_name[0] != '.')
                    ++count;

            closedir (dir);
        }

        return count;
    }

    // The index in front keeps the names distinct even when two cases share the same description;
    // gtest needs distinct names within a suite.
    std::string caseName (const testing::TestParamInfo<DispatcherCase>& info)
    {
        return testsupport::testName (std::to_string (info.index) + "_" + info.param.what);
    }
}

// Readable names in gtest's messages.
void PrintTo (const RecordField& field, std::ostream* os) { *os << field.what; }
void PrintTo (const DispatcherCase& c, std::ostream* os) { *os << c.what; }

//==============================================================================
class ModuleRecord : public testing::TestWithParam<RecordField>
{};

TEST_P (ModuleRecord, FieldAsCreated)
{
    // Checked before effOpen: this is what VSTPluginMain hands the host.
    auto plugin = Plugin::load (modulePath());
    EXPECT_EQ (GetParam().read (plugin->effect()), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P (Identity, ModuleRecord, testing::ValuesIn (recordFields()), testsupport::NamedAfterWhat());

//==============================================================================
class ModuleDispatcher : public testing::TestWithParam<DispatcherCase>
{
protected:
    // One opened plugin serves all the cases of the suite. The static pointer owns it until
    // TearDownTestSuite, so a case that changed its state would be felt by the cases after it.
    static void SetUpTestSuite() { plugin = openModule().release(); }
    static void TearDownTestSuite()
    {
        delete plugin;
        plugin = nullptr;
    }

    static Plugin* plugin;
};

Plugin* ModuleDispatcher::plugin = nullptr;

TEST_P (ModuleDispatcher, Answer)
{
    const auto& c = GetParam();

    switch (c.kind)
    {
        case AnswerKind::number:
        {
            std::vector<char> input;

            // A null input stays an empty vector and reaches the plugin as a null pointer. An
            // empty string is different: it becomes one zero byte behind a valid pointer. The copy
            // takes the terminator along, hence the + 1.
            if (c.input != nullptr)
                input.assign (c.input, c.input + std::strlen (c.input) + 1);

            EXPECT_EQ (plugin->dispatch (c.opcode, c.index, c.value, input.empty() ? nullptr : input.data()), c.result);
            break;
        }

        case AnswerKind::text:
        {
            // The host's buffer, followed by bytes that must stay untouched.
            std::vector<char> buffer (c.bufferSize + guardSize, guardByte);
            EXPECT_EQ (plugin->dispatch (c.opcode, c.index, c.value, buffer.data()), c.result);

            // The search covers only the host's part of the buffer. The ASSERT below has to stop
            // the case when no zero is found, since std::string would otherwise read on through
            // the guard bytes and past the end.
            const auto end = std::find (buffer.begin(), buffer.begin() + (std::ptrdiff_t) c.bufferSize, 0);
            ASSERT_NE (end, buffer.begin() + (std::ptrdiff_t) c.bufferSize) << "no terminator inside the host's buffer";
            EXPECT_EQ (std::string (buffer.data()), c.text);
            // With a bufferSize of 8 the vector has 40 bytes, and bytes 8 to 39 must still hold
            // the guard value.
            EXPECT_TRUE (std::all_of (buffer.begin() + (std::ptrdiff_t) c.bufferSize, buffer.end(),
                                      [] (char b) { return b == guardByte; }))
                << "written past the host's buffer of " << c.bufferSize << " bytes";
            break;
        }

        case AnswerKind::pin:
        {
            PinProperties properties {};
            EXPECT_EQ (plugin->dispatch (c.opcode, c.index, 0, &properties), c.result);

            // For a pin that the plugin refuses with 0 only the return value counts; the
            // properties are not looked at.
            if (c.result != 0)
            {
                EXPECT_STREQ (properties.label, c.text);
                // The short label may fill its field to the last byte without a terminator, so its
                // length is bounded by the field instead of being read as a C string.
                EXPECT_EQ (std::string (properties.shortLabel, strnlen (properties.shortLabel, sizeof (properties.shortLabel))), c.text);
                EXPECT_EQ (properties.flags, c.pinFlags);
            }
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Identity, ModuleDispatcher, testing::ValuesIn (dispatcherCases()), caseName);

//==============================================================================
class LoadedModule : public testing::Test
{
protected:
    // Opens a new plugin for each test, unlike ModuleDispatcher, so these tests may change
    // parameters and playback state freely.
    void SetUp() override { plugin = openModule(); }

    float parameter (int index) { return plugin->getParameter (index); }

    std::unique_ptr<Plugin> plugin;
};

TEST_F (LoadedModule, NormalizedDefaults)
{
    EXPECT_EQ (parameter (0), 0.0f);
    // The resonance starts at 1.0 in a range from 0.1 to the square root of 2: (1.0 - 0.1) /
    // (1.4142135 - 0.1) = 0.6848202.
    EXPECT_NEAR (parameter (1), 0.6848202f, 1.0e-6f);
    EXPECT_EQ (parameter (2), 0.0f);
    EXPECT_EQ (parameter (3), 0.0f);
}

TEST_F (LoadedModule, IndexesOutsideTheCountAreHarmless)
{
    // 4 is the first index past the four parameters; -1 and 1 << 30 lie far enough off that an
    // unchecked array access would leave the parameter list. The reads after the loop show that no
    // write landed on a real parameter.
    for (int index : { 4, 5, -1, 1 << 30 })
    {
        EXPECT_EQ (parameter (index), 0.0f) << index;
        plugin->setParameter (index, 0.75f);
    }

    EXPECT_EQ (parameter (0), 0.0f);
    EXPECT_EQ (parameter (2), 0.0f);
    EXPECT_EQ (plugin->parameterDisplay (0), "400.0 Hz");
}

TEST_F (LoadedModule, NullPointersAreHarmless)
{
    // These opcodes read or write through the pointer argument, so with null each must give up and
    // answer 0.
    for (int32_t opcode : { effGetParamName, effGetParamDisplay, effGetParamLabel, effGetEffectName, effGetVendorString,
                            effGetProductString, effGetProgramName, effCanDo, effGetInputProperties, effGetOutputProperties,
                            effGetChunk, effEditGetRect })
        EXPECT_EQ (plugin->dispatch (opcode, 0, 0, nullptr), 0) << opcode;
}

TEST_F (LoadedModule, ParameterChangesWhileStoppedApplyAtOnce)
{
    // No resume() came before, so no block would ever carry the change over; it has to take hold
    // within the call itself.
    plugin->setParameter (2, 0.5f);
    EXPECT_EQ (parameter (2), 0.5f);
    EXPECT_EQ (plugin->parameterDisplay (2), "2.5 kHz");

    plugin->setParameter (0, 1.0f);
    EXPECT_NEAR (parameter (0), 1.0f, 1.0e-6f);
    EXPECT_EQ (plugin->parameterDisplay (0), "1.4 kHz");
}

TEST_F (LoadedModule, AutomationAppliesAtTheNextBlock)
{
    plugin->resume();
    StereoBlock block (blockSize);
    processInPlace (*plugin, block);

    plugin->setParameter (2, 0.5f);
    EXPECT_EQ (parameter (2), 0.0f) << "applied before the next block";

    processInPlace (*plugin, block);
    EXPECT_EQ (parameter (2), 0.5f);
    EXPECT_EQ (plugin->parameterDisplay (2), "2.5 kHz");
}

TEST_F (LoadedModule, ChangeAndChangeBackBeforeABlockEndsAtTheLastValue)
{
    plugin->resume();
    StereoBlock block (blockSize);
    processInPlace (*plugin, block);

    // The host reads the old value until the block; its second call must not
    // be mistaken for "no change".
    plugin->setParameter (0, 0.5f);
    // The plugin still reports 0.0 here, the very value being set. If the call were dropped as no
    // change, the queued 0.5 would win at the block.
    plugin->setParameter (0, 0.0f);
    processInPlace (*plugin, block);
    EXPECT_EQ (parameter (0), 0.0f);
}

TEST_F (LoadedModule, BypassPassesAudioAndHoldsChanges)
{
    EXPECT_EQ (plugin->canDo ("bypass"), 1);
    plugin->setParameter (2, 0.5f); // a valley, so that filtering shows
    plugin->resume();

    EXPECT_EQ (plugin->setBypass (true), 1);
    // Queued during the bypass. It must survive the three bypassed blocks unapplied and take
    // effect in the first block after the bypass ends.
    plugin->setParameter (0, 1.0f);

    for (unsigned seed = 1; seed <= 3; ++seed)
    {
        StereoBlock block (blockSize, seed);
        const StereoBlock input = block;
        processInPlace (*plugin, block);
        EXPECT_TRUE (block == input) << "a bypassed block left changed";
    }

    EXPECT_EQ (parameter (0), 0.0f) << "a change applied while bypassed";

    EXPECT_EQ (plugin->setBypass (false), 1);
    StereoBlock block (blockSize);
    const StereoBlock input = block;
    processInPlace (*plugin, block);
    EXPECT_NEAR (parameter (0), 1.0f, 1.0e-6f);
    // With the valley at 0.5 the filter alters the noise, so equal blocks would mean that it was
    // still being skipped.
    EXPECT_FALSE (block == input) << "the filter did not run after the bypass ended";
}

TEST_F (LoadedModule, PassesAudioUnchangedAtTheDefaults)
{
    plugin->resume();

    // Three different blocks in a row, so that state the filter carries from one block to the next
    // is covered as well. The match must be exact, not just close.
    for (unsigned seed = 1; seed <= 3; ++seed)
    {
        StereoBlock block (blockSize, seed);
        const StereoBlock input = block;
        processInPlace (*plugin, block);
        EXPECT_TRUE (block == input);
    }
}

TEST_F (LoadedModule, EditorSizeWithoutAWindow)
{
    const auto rect = plugin->editGetRect();
    ASSERT_TRUE (rect.has_value());
    EXPECT_EQ (rect->right - rect->left, testsupport::editorWidth);
    EXPECT_EQ (rect->bottom - rect->top, testsupport::editorHeight);
    EXPECT_EQ (plugin->effect().flags, 0x231) << "the editor flag follows hasEditor()";
    // No editor was ever opened, and the plugin has to put up with the close all the same.
    plugin->editClose();
}

TEST_F (LoadedModule, AsksTheHostForItsVersion)
{
    EXPECT_GE (plugin->callbacks().count (audioMasterVersion), 1);
}

//==============================================================================
TEST (ModuleEntry, RefusesAHostWithoutVersion)
{
    HostSettings settings;
    // A host that answers 0 to the version question gets no effect from the entry point, which
    // load() reports by throwing HostError.
    settings.versionAnswer = 0;
    EXPECT_THROW (Plugin::load (modulePath(), settings), HostError);
}

TEST (ModuleEntry, RefusesANullHostCallback)
{
    // Loads only the module, so that the entry point can be called directly with a null callback
    // instead of the one a Plugin would pass.
    auto module = Module::load (modulePath());
    EXPECT_EQ (module->getEntryPoint() (nullptr), nullptr);
}

TEST (ModuleLifecycle, RepeatedCyclesLeaveNoThreadBehind)
{
    // Taken before the first load. One thread left over per cycle would end at before + 100, and
    // even a single helper that outlives its plugin breaks the equality.
    const int before = threadCount();

    for (int cycle = 0; cycle < 100; ++cycle)
    {
        auto plugin = openModule();
        plugin->resume();
        StereoBlock block (64);
        processInPlace (*plugin, block);
        plugin->close();
    }

    EXPECT_EQ (threadCount(), before);
}

TEST (ModuleLifecycle, TwoEffectsFromOneModuleAreIndependent)
{
    auto module = Module::load (modulePath());
    Plugin first (module), second (module);
    first.open();
    second.open();

    first.setParameter (2, 0.5f);
    EXPECT_EQ (first.getParameter (2), 0.5f);
    EXPECT_EQ (second.getParameter (2), 0.0f);

    // Closing the first effect must not take down anything the second still uses. Pin index 1
    // answers with the label "2", as labels count from one.
    first.close();
    PinProperties pin {};
    EXPECT_EQ (second.dispatch (effGetInputProperties, 1, 0, &pin), 1);
    EXPECT_STREQ (pin.label, "2");

    // The first one's place is free again: a third effect takes it and reaches its host.
    Plugin third (module);
    third.open();
    EXPECT_GE (third.callbacks().count (audioMasterVersion), 1);
    // The third effect starts from the default, not from the 0.5 the first one left behind.
    EXPECT_EQ (third.getParameter (2), 0.0f);
}

//==============================================================================
// Hosts that replace VST2 plug-ins by their VST3 forms ask the VST2 form for
// the VST3 class ID: 'VST', the unique ID and "brisvanto" (in COM byte order
// on Windows).
TEST (ModuleIdentity, NamesItsVst3Form)
{
    // Packs four characters with the first in the highest byte: "FUID" becomes 0x46554944. Going
    // through uint8_t keeps a negative char from spreading its sign bit, and shifting unsigned
    // values avoids signed overflow.
    const auto code = [] (const char* c) {
        return (int32_t) (((uint32_t) (uint8_t) c[0] << 24) | ((uint32_t) (uint8_t) c[1] << 16)
                          | ((uint32_t) (uint8_t) c[2] << 8) | (uint32_t) (uint8_t) c[3]);
    };
#if defined(_WIN32)
    // The COM order reverses the first four bytes and swaps the two pairs after them: V S T H
    // becomes H T S V, a V becomes V a, a b becomes b a. The last eight bytes stay as they are.
    const uint8_t expected[16] = { 'H', 'T', 'S', 'V', 'V', 'a', 'b', 'a', 'r', 'i', 's', 'v', 'a', 'n', 't', 'o' };
#else
    const uint8_t expected[16] = { 'V', 'S', 'T', 'H', 'a', 'V', 'a', 'b', 'r', 'i', 's', 'v', 'a', 'n', 't', 'o' };
#endif
    auto plugin = openModule();

    for (const auto* query : { "stCA", "stCa" })
    {
        uint8_t classId[16] = {};
        EXPECT_EQ (plugin->dispatch (effVendorSpecific, code (query), code ("FUID"), classId), 1) << query;
        EXPECT_EQ (std::memcmp (classId, expected, sizeof (expected)), 0) << query;
    }

    // A valid buffer is passed, so the 0 comes from the unknown code "NONE" and not from a missing
    // pointer.
    uint8_t untouched[16] = {};
    EXPECT_EQ (plugin->dispatch (effVendorSpecific, code ("stCA"), code ("NONE"), untouched), 0);
}

} // namespace moduletests
