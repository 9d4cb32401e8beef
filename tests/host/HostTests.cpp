// SPDX-License-Identifier: GPL-3.0-or-later

#include "Vst2Host.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <glob.h>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace vst2;

namespace
{
// Drives the VST2 host wrapper with small fake modules and, where one is installed, with a real
// plug-in. Load errors run from a table of LoadFailure rows through one parameterized test. The
// fixture loads and opens a fake effect before each of its tests, which then compare the wrapper's
// typed calls with the fake's fixed answers and read the callback log to see what the effect asked
// of its host. Calls follow a plug-in's life: load, open, set rate and block size, resume,
// process, close.
struct LoadFailure
{
    const char* what;
    const char* path;
    const char* message; // part of the one-line error
};

class HostLoadFailure : public testing::TestWithParam<LoadFailure>
{};

// Gives the first of the two modules that can be opened for reading, or an empty string when
// neither can; the caller takes empty as the sign to skip.
std::string lspModule()
{
    for (const char* name : { "compressor-stereo.so", "comp-delay-stereo.so" })
    {
        const std::string path = std::string ("/usr/lib/vst/lsp-plugins/") + name;

        if (std::ifstream (path).good())
            return path;
    }

    return {};
}

// The lsp modules load a shared core library whose static constructors
// allocate memory that it never frees; unloaded, that memory would look
// leaked. Held open here, it stays reachable until the process ends.
void keepLspCoreLoaded()
{
    // Zeroed because globfree below runs even when glob finds no match and the loop is skipped.
    glob_t found {};

    if (glob ("/usr/lib/vst/lsp-plugins/lsp-plugins-vst2-*.so", 0, nullptr, &found) == 0)
        for (size_t i = 0; i < found.gl_pathc; ++i)
            dlopen (found.gl_pathv[i], RTLD_NOW | RTLD_LOCAL);

    globfree (&found);
}
}

TEST_P (HostLoadFailure, ThrowsAOneLineErrorNamingTheModule)
{
    const auto& c = GetParam();

    try
    {
        Plugin::load (c.path);
        // Reached only when load() returned normally. An exception of another type isn't caught
        // below, so it fails the test too.
        FAIL() << "no error for " << c.what;
    }
    catch (const HostError& e)
    {
        const std::string message = e.what();
        EXPECT_NE (message.find (c.message), std::string::npos) << message;
        EXPECT_NE (message.find (c.path), std::string::npos) << message;
        EXPECT_EQ (message.find ('\n'), std::string::npos) << message;
    }
}

// The source file exists but is no shared object, so it fails in the same way as a missing file.
// The bare library name has no slash and is found by the dynamic loader's search; it loads, and
// the error is then about the entry point.
INSTANTIATE_TEST_SUITE_P (Host, HostLoadFailure, testing::Values (LoadFailure { "missing file", "/nonexistent/module.so", "cannot load module" }, LoadFailure { "not a module", __FILE__, "cannot load module" }, LoadFailure { "no entry point", FAKE_NO_ENTRY, "has no VSTPluginMain (nor the older main)" }, LoadFailure { "bare name on the library path", "libm.so.6", "has no VSTPluginMain" }, LoadFailure { "null effect", FAKE_NULL_EFFECT, "returned no effect" }, LoadFailure { "wrong magic", FAKE_BAD_MAGIC, "magic 0x12345678" }),
                          testsupport::NamedAfterWhat());

//==============================================================================
TEST (HostLoad, EitherEntryNameGivesTheEffect)
{
    for (const auto* path : { FAKE_EFFECT, FAKE_OLDER_ENTRY })
    {
        auto plugin = Plugin::load (path);
        EXPECT_EQ (plugin->effect().uniqueID, 0x46616b65) << path;
        // The effect isn't opened here, so the one version query was made during load() itself.
        EXPECT_EQ (plugin->callbacks().count (audioMasterVersion), 1) << path;
    }
}

TEST (HostLoad, BareNameOfAFileHereOpensThatFile)
{
    const std::string path = FAKE_OLDER_ENTRY;
    // Splits the path at its last slash: the directory goes to chdir, the rest is the bare name to
    // load. The path must therefore have a directory part.
    const auto slash = path.rfind ('/');
    // With a null buffer, getcwd allocates one of the needed size, which has to be released with
    // free.
    char* previous = getcwd (nullptr, 0);
    ASSERT_EQ (chdir (path.substr (0, slash).c_str()), 0);

    std::unique_ptr<Plugin> plugin;
    EXPECT_NO_THROW (plugin = Plugin::load (path.substr (slash + 1)));
    // The old directory is restored before the ASSERT below, which leaves the test on failure;
    // later tests would otherwise run from the wrong place.
    EXPECT_EQ (chdir (previous), 0);
    std::free (previous);

    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->effect().uniqueID, 0x46616b65);
}

//==============================================================================
class FakeEffect : public testing::Test
{
protected:
    void SetUp() override
    {
        plugin = Plugin::load (FAKE_EFFECT, settings);
        plugin->open();
    }

    // Declared before the plugin, so it is destroyed after it.
    HostSettings settings;
    std::unique_ptr<Plugin> plugin;
};

TEST_F (FakeEffect, ReadsTheRecord)
{
    EXPECT_EQ (plugin->effect().uniqueID, 0x46616b65);
    EXPECT_EQ (plugin->numInputs(), 2);
    EXPECT_EQ (plugin->numOutputs(), 2);
    EXPECT_EQ (plugin->numParameters(), 2);
}

TEST_F (FakeEffect, TypedDispatcherHelpers)
{
    EXPECT_EQ (plugin->effectName(), "Fake");
    EXPECT_EQ (plugin->vendorString(), "Fake Vendor");
    EXPECT_EQ (plugin->productString(), "Fake Product");
    EXPECT_EQ (plugin->vstVersion(), 2400);
    EXPECT_EQ (plugin->category(), kPlugCategEffect);
    EXPECT_EQ (plugin->tailSize(), 7);
    EXPECT_EQ (plugin->canDo ("yes"), 1);
    EXPECT_EQ (plugin->canDo ("no"), -1);
    // The two answers differ, so this shows that the flag's value reaches the effect, not merely
    // that the call does.
    EXPECT_EQ (plugin->setBypass (true), 11);
    EXPECT_EQ (plugin->setBypass (false), 10);
    EXPECT_EQ (plugin->parameterName (0), "Gain");
    EXPECT_EQ (plugin->parameterName (1), "Mix");
    EXPECT_EQ (plugin->parameterDisplay (0), "0.5");
    EXPECT_EQ (plugin->parameterLabel (0), "dB");

    const auto rect = plugin->editGetRect();
    ASSERT_TRUE (rect.has_value());
    // Only the differences are compared, so the rectangle may start anywhere. Width and height are
    // unequal, which would expose swapped axes.
    EXPECT_EQ (rect->right - rect->left, 351);
    EXPECT_EQ (rect->bottom - rect->top, 203);
}

TEST_F (FakeEffect, PinProperties)
{
    const auto input = plugin->inputProperties (0);
    const auto output = plugin->outputProperties (1);
    ASSERT_TRUE (input.has_value());
    ASSERT_TRUE (output.has_value());
    // The labels are C strings, so their text is compared; EXPECT_EQ would compare addresses.
    EXPECT_STREQ (input->label, "In");
    EXPECT_STREQ (output->label, "Out");
    EXPECT_STREQ (output->shortLabel, "IO");
    EXPECT_EQ (input->flags, kVstPinIsActive);
    // With two inputs the valid indices are 0 and 1, so 2 is the first one without properties.
    EXPECT_FALSE (plugin->inputProperties (2).has_value());
}

TEST_F (FakeEffect, ParametersAndWhatThePluginAsked)
{
    EXPECT_EQ (plugin->getParameter (1), 0.75f);
    plugin->setParameter (0, 0.5f);
    EXPECT_EQ (plugin->getParameter (0), 0.5f);

    const auto& log = plugin->callbacks();
    // Still one after load() and open(): opening the effect asks for no second version.
    EXPECT_EQ (log.count (audioMasterVersion), 1);
    // The fake reports setParameter (0, 0.5f) back to the host, and the log keeps the index and
    // value of that report. 0.5 is exact in a float, so plain equality works.
    EXPECT_EQ (log.count (audioMasterAutomate), 1);
    EXPECT_EQ (log.lastAutomatedIndex(), 0);
    EXPECT_EQ (log.lastAutomatedValue(), 0.5f);
}

TEST_F (FakeEffect, HostAnswersComeFromItsSettings)
{
    EXPECT_EQ (plugin->vendorVersion(), hostVstVersion) << "the version the host answered inside VSTPluginMain";

    HostSettings other;
    other.versionAnswer = 1234;
    other.sampleRate = 96000.0;
    // A second instance of the module that is already loaded, with settings of its own. The checks
    // below show that answers and callback counts belong to one instance: the rate query appears
    // in its log and not in the fixture's.
    Plugin second (plugin->module(), other);
    EXPECT_EQ (second.vendorVersion(), 1234);
    // Switched on, the fake asks the host for the sample rate and returns it as the result.
    EXPECT_EQ (second.dispatch (effMainsChanged, 0, 1), 96000);
    EXPECT_EQ (second.callbacks().count (audioMasterGetSampleRate), 1);
    EXPECT_EQ (plugin->callbacks().count (audioMasterGetSampleRate), 0);
}

TEST_F (FakeEffect, ChunkRoundTrip)
{
    const auto initial = plugin->getChunk();
    EXPECT_EQ (std::string (initial.begin(), initial.end()), "chunk");

    // The zero in the middle matters: handled as a C string, the state would come back as two
    // bytes instead of four.
    const std::vector<uint8_t> state { 1, 2, 0, 3 };
    plugin->setChunk (state);
    EXPECT_EQ (plugin->getChunk(), state);
}

TEST_F (FakeEffect, ProcessReplacing)
{
    plugin->setSampleRate (2000.0); // the fake's gain: rate / 1000
    std::vector<float> left { 1.0f, -0.5f }, right { 0.25f, 0.0f };
    float* channels[] = { left.data(), right.data() };
    // The same buffers serve as input and output, so this covers processing in place. The gain is
    // 2000 / 1000 = 2, which turns -0.5 into -1.0; doubling is exact, so the vectors can be
    // compared for equality.
    plugin->processReplacing (channels, channels, 2);
    EXPECT_EQ (left, (std::vector<float> { 2.0f, -1.0f }));
    EXPECT_EQ (right, (std::vector<float> { 0.5f, 0.0f }));
}

TEST_F (FakeEffect, ClosedEffectIgnoresCalls)
{
    plugin->resume();
    plugin->close();
    EXPECT_TRUE (plugin->isClosed());
    // The open effect answers 7 here, so 0 shows that the call no longer gets that answer.
    EXPECT_EQ (plugin->dispatch (effGetTailSize), 0);
    EXPECT_EQ (plugin->getParameter (0), 0.0f);
    // Closing twice has to be harmless.
    plugin->close();
}

//==============================================================================
TEST (ThirdPartyModule, LoadsProcessesAndCloses)
{
    const auto path = lspModule();

    if (path.empty())
        GTEST_SKIP() << "lsp-plugins-vst is not installed";

    HostSettings settings;
    settings.sampleRate = 48000.0;
    settings.blockSize = 256;
    // Has to come before the plugin is loaded and later unloaded, so that the core library is
    // still held at that point.
    keepLspCoreLoaded();
    auto plugin = Plugin::load (path, settings);
    plugin->open();
    plugin->setSampleRate (48000.0);
    plugin->setBlockSize (256);

    EXPECT_FALSE (plugin->effectName().empty());
    EXPECT_GT (plugin->numParameters(), 0);
    EXPECT_FALSE (plugin->parameterName (0).empty());
    ASSERT_GE (plugin->numInputs(), 1);
    ASSERT_GE (plugin->numOutputs(), 1);

    // Both sides get as many buffers as the larger one needs: one input and two outputs give two
    // of each.
    const auto channels = (size_t) std::max (plugin->numInputs(), plugin->numOutputs());
    std::vector<std::vector<float>> inputs (channels, std::vector<float> (256)), outputs = inputs;
    std::vector<float*> in, out;

    for (size_t c = 0; c < channels; ++c)
    {
        for (size_t i = 0; i < 256; ++i)
            inputs[c][i] = 0.5f * std::sin (0.05f * (float) i);

        // The pointers stay valid because neither outer nor inner vectors change size from here
        // on.
        in.push_back (inputs[c].data());
        out.push_back (outputs[c].data());
    }

    plugin->resume();

    for (int block = 0; block < 20; ++block)
        plugin->processReplacing (in.data(), out.data(), 256);

    // Looks at the last block only, and only for NaN or infinity; how a given module should sound
    // isn't known here.
    for (const auto& channel : outputs)
        for (float sample : channel)
            ASSERT_TRUE (std::isfinite (sample));

    plugin->close();
    EXPECT_TRUE (plugin->isClosed());
}
