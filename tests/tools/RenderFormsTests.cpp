// SPDX-License-Identifier: GPL-3.0-or-later

// brisvantolumen-render hosting the plug-in's VST3 and LV2 forms, each run
// against the same run through the VST2 module: one plug-in, one output, one
// state in every form.

#include "tests/support/StateChunkBytes.h"
#include "tests/support/TestNames.h"
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>
#include <sstream>

namespace fs = std::filesystem;
using namespace tooltest;

namespace
{
const std::string vst2Module = RENDER_MODULE;
const std::string vst3Bundle = RENDER_VST3_BUNDLE;
const std::string lv2Bundle = RENDER_LV2_BUNDLE;
const std::string lv2Uri = RENDER_LV2_URI;

/** How a run names the plug-in to load. */
struct Form
{
    const char* what;
    std::vector<std::string> arguments;
};

const Form vst2 { "VST2 module", { "--module", vst2Module } };
const Form vst3 { "VST3 bundle", { "--module", vst3Bundle } };
const Form lv2 { "LV2 bundle", { "--module", lv2Bundle } };
const Form lv2ByUri { "LV2 URI", { "--lv2", lv2Uri } };

std::vector<std::string> operator+ (std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

/** A scratch folder as HOME and as the XDG configuration and cache folders,
    and LV2_PATH at the built bundle's folder, so that neither the tool nor a
    host it is checked against (lv2apply) reads or writes the user's own. */
class RenderForms : public ScratchFolderTest
{
protected:
    void SetUp() override
    {
        ScratchFolderTest::SetUp();
        const auto lv2Path = fs::path (lv2Bundle).parent_path();
        const std::pair<const char*, fs::path> scratch[] = { { "HOME", folder },
                                                             { "XDG_CONFIG_HOME", folder / "config" },
                                                             { "XDG_CACHE_HOME", folder / "cache" },
                                                             { "LV2_PATH", lv2Path } };

        for (const auto& [name, value] : scratch)
        {
            environmentWas.emplace_back (name, std::optional<std::string>());
            keep (name, environmentWas.back().second);
            setenv (name, value.c_str(), 1);
        }
    }

    void TearDown() override
    {
        for (const auto& [name, value] : environmentWas)
            restore (name, value);

        environmentWas.clear();
        ScratchFolderTest::TearDown();
    }

    ToolRun run (const Form& form, const std::vector<std::string>& arguments)
    {
        return runTool (folder, form.arguments + arguments);
    }

    /** Runs and expects success; returns the file it wrote. */
    std::string output (const Form& form, const std::vector<std::string>& arguments, const std::string& file)
    {
        fs::remove (folder / file);
        const auto result = run (form, arguments);
        EXPECT_EQ (result.status, 0) << form.what << ": " << result.err;
        return slurp (folder / file);
    }

private:
    static void keep (const char* name, std::optional<std::string>& slot)
    {
        if (const auto* value = std::getenv (name))
            slot = value;
    }

    static void restore (const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }

    std::vector<std::pair<const char*, std::optional<std::string>>> environmentWas;
};

//==============================================================================
struct ListingCase
{
    const char* what;
    Form form;
    std::vector<std::string> lines; // each the start of one listed line, in order
};

class RenderFormsListing : public RenderForms, public testing::WithParamInterface<ListingCase>
{};

// The VST3 form shows the plug-in's own texts; the LV2 form has a port for
// each of the three filter settings, in their own units (JUCE's LV2 hosting
// writes the numbers, the tool the units the description gives, and
// JUCE maps @0.5 onto the middle of the range, whatever its scale).
// Neither lists the host's bypass.
TEST_P (RenderFormsListing, ListsTheFourParameters)
{
    const auto& c = GetParam();
    const auto result = run (c.form, { "--set", "Frequency=@0.5", "--list-parameters" });
    ASSERT_EQ (result.status, 0) << result.err;

    std::istringstream listed (result.out);
    std::vector<std::string> lines;

    for (std::string line; std::getline (listed, line);)
        lines.push_back (line);

    ASSERT_EQ (lines.size(), c.lines.size()) << result.out;

    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ (lines[i].substr (0, c.lines[i].size()), c.lines[i]) << result.out;
}

// The VST2 form's text room holds the version's last words, the VST3 form's all of it.
const std::vector<std::string> vst2Texts {
    "  0  Frequency         748.3 Hz                      @0.500000  range 400.0 Hz .. 1.4 kHz",
    "  1  Resonance         1.0                           @0.684820  range 0.1 .. 1.4",
    "  2  Valley Size       0.0 Hz                        @0.000000  range 0.0 Hz .. 20.0 kHz",
    "  3  Version           version 2.0.0 "
};

const std::vector<std::string> vst3Texts {
    vst2Texts[0],
    vst2Texts[1],
    vst2Texts[2],
    "  3  Version           Brisvantolumen version 2.0.0 "
};

const std::vector<std::string> lv2Numbers {
    "  0  Frequency         900 Hz                        @0.500000  range 400 Hz .. 1400 Hz",
    "  1  Resonance         1                             @0.684820  range 0.1 .. 1.41421",
    "  2  Valley Size       0 Hz                          @0.000000  range 0 Hz .. 20000 Hz"
};

INSTANTIATE_TEST_SUITE_P (Forms, RenderFormsListing, testing::Values (ListingCase { "VST2 module", vst2, vst2Texts }, ListingCase { "VST3 bundle", vst3, vst3Texts }, ListingCase { "LV2 bundle", lv2, lv2Numbers }, ListingCase { "LV2 URI", lv2ByUri, lv2Numbers }), testsupport::NamedAfterWhat());

//==============================================================================
struct RenderCase
{
    const char* what;
    std::vector<std::string> arguments;
    std::vector<Form> forms; // each renders what the VST2 module renders
};

class RenderFormsOutput : public RenderForms, public testing::WithParamInterface<RenderCase>
{};

// The generated test signal through each form, compared byte for byte with
// the VST2 module's file: same samples, same settings, same ramps.
TEST_P (RenderFormsOutput, EqualsTheVst2ModulesBitForBit)
{
    const auto& c = GetParam();
    const auto arguments = std::vector<std::string> { "-q" } + c.arguments + std::vector<std::string> { "out.wav" };
    const auto expected = output (vst2, arguments, "out.wav");
    ASSERT_GT (expected.size(), 1000u);

    for (const auto& form : c.forms)
        EXPECT_TRUE (output (form, arguments, "out.wav") == expected) << form.what;
}

// The LV2 form's normalized values are JUCE's hosting's, linear in the
// ports' own units; its sound at the same settings is the next test's.
INSTANTIATE_TEST_SUITE_P (Settings, RenderFormsOutput, testing::Values (RenderCase { "normalized settings", { "--set", "Frequency=@0.3", "--set", "Resonance=@0.9", "--set", "Valley Size=@0.5" }, { vst3 } }, RenderCase { "ramps", { "--ramp", "Frequency=@0:@1", "--ramp", "Valley Size=@0.8:@0.1", "--block-size", "300" }, { vst3 } }, RenderCase { "LV2 defaults and Resonance", { "--set", "Resonance=@0.9" }, { lv2, lv2ByUri } }, RenderCase { "plug-in texts", { "--set", "Frequency=700 Hz", "--set", "Valley Size=2.5 kHz", "--set", "Resonance=0.7" }, { vst3 } }, RenderCase { "ramp in plug-in texts", { "--ramp", "Frequency=400 Hz:1.4 kHz", "--set", "Valley Size=50" }, { vst3 } }), testsupport::NamedAfterWhat());

//==============================================================================
struct StateCase
{
    const char* what;
    Form from, to;
};

class RenderFormsState : public RenderForms, public testing::WithParamInterface<StateCase>
{};

// A state saved by one form restores in another and is saved again as the
// same bytes, and renders there what the VST2 module renders from it.
TEST_P (RenderFormsState, PassesBetweenTheForms)
{
    const auto& c = GetParam();
    const auto saved = output (c.from, { "-q", "--set", "Frequency=@0.3", "--set", "Resonance=@0.2", "--set", "Valley Size=@0.6", "--state-out", "saved.chunk" }, "saved.chunk");
    ASSERT_FALSE (saved.empty());

    EXPECT_TRUE (output (c.to, { "-q", "--state-in", "saved.chunk", "--state-out", "again.chunk" }, "again.chunk") == saved);

    const auto expected = output (vst2, { "-q", "--state-in", "saved.chunk", "out.wav" }, "out.wav");
    EXPECT_TRUE (output (c.to, { "-q", "--state-in", "saved.chunk", "out.wav" }, "out.wav") == expected);
}

INSTANTIATE_TEST_SUITE_P (Forms, RenderFormsState, testing::Values (StateCase { "VST2 to VST3", vst2, vst3 }, StateCase { "VST2 to LV2", vst2, lv2 }, StateCase { "VST3 to VST2", vst3, vst2 }, StateCase { "VST3 to LV2", vst3, lv2ByUri }, StateCase { "LV2 to VST2", lv2, vst2 }, StateCase { "LV2 to VST3", lv2ByUri, vst3 }), testsupport::NamedAfterWhat());

//==============================================================================
struct PlotCase
{
    const char* what;
    Form form;
    bool pluginTexts; // else its labels are the host's numbers (its markers the ports' Hz)
    std::vector<std::string> settings; // the form's, if not the VST2 module's
};

// Normalized values for the VST2 module (and the VST3 form); for the LV2
// form the same settings in its ports' units (position 50 is 2499.9992 Hz).
const std::vector<std::string> plotSettings { "--set", "Frequency=@0.4", "--set", "Valley Size=@0.5", "--compare", "Valley Size=@0.2" };
const std::vector<std::string> lv2PlotSettings { "--set", "Frequency=@0", "--set", "Valley Size=2499.9992 Hz", "--compare", "Valley Size=0 Hz" };
const std::vector<std::string> vst2ForLv2PlotSettings { "--set", "Frequency=@0", "--set", "Valley Size=50", "--compare", "Valley Size=0" };

class RenderFormsPlot : public RenderForms, public testing::WithParamInterface<PlotCase>
{};

/** The measured rows of a --plot-data file, without its labels. */
std::string measuredRows (const std::string& csv)
{
    const auto header = csv.find ("frequency_hz,");
    return header == std::string::npos ? std::string() : csv.substr (csv.find ('\n', header));
}

// The response measured through each form is the VST2 module's, number for
// number, and drawn.
TEST_P (RenderFormsPlot, MeasuresTheVst2ModulesResponse)
{
    const auto& c = GetParam();
    const std::vector<std::string> files { "--plot", "plot.png", "--plot-data", "plot.csv" };
    const auto reference = c.settings.empty() ? plotSettings : vst2ForLv2PlotSettings;
    const auto expected = output (vst2, std::vector<std::string> { "-qf" } + reference + files, "plot.csv");
    ASSERT_GT (measuredRows (expected).size(), 1000u);

    const auto measured = output (c.form, std::vector<std::string> { "-qf" } + (c.settings.empty() ? plotSettings : c.settings) + files, "plot.csv");

    if (c.settings.empty())
    {
        EXPECT_EQ (measuredRows (measured), measuredRows (expected));
    }
    else
    {
        // The LV2 ports' floats: the same response to the last printed digit.
        std::istringstream rows (measuredRows (measured)), expectedRows (measuredRows (expected));
        int count = 0;

        for (std::string row, expectedRow; std::getline (rows, row) && std::getline (expectedRows, expectedRow); ++count)
        {
            std::istringstream a (row), b (expectedRow);
            char comma = 0;

            for (double x = 0, y = 0; (a >> x) && (b >> y); a >> comma, b >> comma)
                EXPECT_NEAR (x, y, 1.5e-4) << row << " against " << expectedRow;
        }

        EXPECT_GT (count, 100);
    }

    if (c.pluginTexts)
        EXPECT_EQ (measured, expected);
    else
        EXPECT_NE (measured.find ("# marker"), std::string::npos) << "the corners, at the LV2 ports' frequencies in Hz";

    EXPECT_EQ (slurp (folder / "plot.png").substr (1, 3), "PNG");
}

INSTANTIATE_TEST_SUITE_P (Forms, RenderFormsPlot, testing::Values (PlotCase { "VST3 bundle", vst3, true, {} }, PlotCase { "LV2 bundle", lv2, false, lv2PlotSettings }, PlotCase { "LV2 URI", lv2ByUri, false, lv2PlotSettings }), testsupport::NamedAfterWhat());

//==============================================================================
namespace
{
    // The samples of a WAV file of 32-bit floats, as bytes.
    std::string samplesOf (const std::string& wav)
    {
        for (size_t at = 12; at + 8 <= wav.size();)
        {
            uint32_t size = 0;
            std::memcpy (&size, wav.data() + at + 4, 4);

            if (wav.compare (at, 4, "data") == 0)
                return wav.substr (at + 8, size);

            at += 8 + size + (size & 1);
        }

        return {};
    }

    std::vector<float> floatsOf (const std::string& samples)
    {
        std::vector<float> values (samples.size() / sizeof (float));
        std::memcpy (values.data(), samples.data(), values.size() * sizeof (float));
        return values;
    }
}

// The LV2 form's values in their own units: lv2apply, a host nobody here
// wrote, renders the tool's file bit for bit, and the VST2 module at the same
// settings (by chunk) renders it within -120 dB: the ports carry floats.
TEST_F (RenderForms, Lv2UnitsRenderAsLv2ApplyAndAsTheVst2Module)
{
    output (vst2, { "-q", "input.wav" }, "input.wav");
    const auto rendered = samplesOf (output (lv2ByUri, { "-q", "--set", "Frequency=700 Hz", "--set", "Resonance=0.7", "--set", "Valley Size=2499.9992 Hz", "input.wav", "lv2.wav" }, "lv2.wav"));
    ASSERT_GT (rendered.size(), 1000u);

    if (RENDER_STOCK_HOSTS_LOAD_THE_BUNDLE)
    {
        const auto command = "cd '" + folder.string() + "' && lv2apply -i input.wav -o lv2apply.wav -c Frequency 700 -c Resonance 0.7 -c ValleySize 2499.9992 " + lv2Uri;
        ASSERT_EQ (std::system (command.c_str()), 0) << command;
        EXPECT_TRUE (samplesOf (slurp (folder / "lv2apply.wav")) == rendered);
    }

    const auto chunk = testsupport::stateChunkBytes ("<Brisvantolumen Frequency=\"700\" Resonance=\"0.7\" ValleySize=\"50\"/>");
    std::ofstream (folder / "settings.chunk", std::ios::binary).write ((const char*) chunk.data(), (std::streamsize) chunk.size());
    const auto fromVst2 = floatsOf (samplesOf (output (vst2, { "-q", "--state-in", "settings.chunk", "input.wav", "vst2.wav" }, "vst2.wav")));
    const auto fromLv2 = floatsOf (rendered);
    ASSERT_EQ (fromLv2.size(), fromVst2.size());

    float peak = 0.0f, difference = 0.0f;

    for (size_t i = 0; i < fromVst2.size(); ++i)
    {
        peak = std::max (peak, std::abs (fromVst2[i]));
        difference = std::max (difference, std::abs (fromLv2[i] - fromVst2[i]));
    }

    EXPECT_GT (peak, 0.0f);
    EXPECT_LE (difference, peak * 1.0e-6f) << "the largest difference, against a peak of " << peak;
}

//==============================================================================
struct FailingCase
{
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string message; // the start of the one line on stderr, after the tool's name
};

class RenderFormsErrors : public RenderForms, public testing::WithParamInterface<FailingCase>
{};

TEST_P (RenderFormsErrors, RefusesWithOneLine)
{
    const auto& c = GetParam();
    fs::create_directories (folder / "Empty.vst3");
    fs::create_directories (folder / "Empty.lv2");
    std::ofstream (folder / "Empty.lv2" / "manifest.ttl") << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n";
    std::ofstream (folder / "in.wav") << "RIFF" << std::string (60, 'x');

    const auto result = runTool (folder, c.arguments);
    EXPECT_EQ (result.status, c.status) << result.err;
    const std::string prefix = "brisvantolumen-render: ";
    EXPECT_EQ (result.err.substr (0, prefix.size() + c.message.size()), prefix + c.message) << result.err;
    EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ (filesIn (folder), (std::vector<std::string> { "Empty.lv2", "Empty.vst3", "in.wav" }));
}

INSTANTIATE_TEST_SUITE_P (Cases, RenderFormsErrors, testing::Values (FailingCase { "missing VST3 bundle", { "--module", "/nonexistent/Missing.vst3", "out.wav" }, 1, "cannot load /nonexistent/Missing.vst3: no such bundle" }, FailingCase { "missing LV2 bundle", { "--module", "Missing.lv2", "out.wav" }, 1, "cannot load Missing.lv2: no such bundle" }, FailingCase { "empty VST3 bundle", { "--module", "Empty.vst3", "out.wav" }, 1, "cannot load Empty.vst3: the VST3 bundle holds no plug-in this host can load" }, FailingCase { "LV2 bundle without plug-in", { "--module", "Empty.lv2", "out.wav" }, 1, "cannot load Empty.lv2: the LV2 bundle holds no plug-in this host can load" }, FailingCase { "unknown LV2 URI", { "--lv2", "urn:nowhere:plugin", "out.wav" }, 1, "no LV2 plug-in urn:nowhere:plugin in " }, FailingCase { "module and URI", { "--module", vst3Bundle, "--lv2", lv2Uri, "out.wav" }, 2, "--module and --lv2 both name the plug-in to load; give one" }, FailingCase { "LV2 unit it does not show", { "--module", lv2Bundle, "--set", "Resonance=0.7 Hz", "out.wav" }, 2, "Resonance: unit \"Hz\" does not fit its values 0.1 .. 1.41421" }, FailingCase { "VST3 state check", { "--module", vst3Bundle, "--state-in", "in.wav", "out.wav" }, 1, "state in.wav cannot be restored: it starts with \"RIFF\", not with the header \"VC2!\" of a state" }, FailingCase { "LV2 state check", { "--lv2", lv2Uri, "--state-in", "in.wav", "out.wav" }, 1, "state in.wav cannot be restored: it starts with \"RIFF\", not with the header \"VC2!\" of a state" }), testsupport::NamedAfterWhat());

// A bundle of two plug-ins (the built one, and its description again under
// another URI) is refused with both URIs, rather than one picked.
TEST_F (RenderForms, BundleOfSeveralPlugInsNamesThem)
{
    const auto bundle = folder / "Two.lv2";
    fs::copy (lv2Bundle, bundle, fs::copy_options::recursive);

    const auto dsp = slurp (bundle / "Brisvantolumen.ttl");
    std::string second;

    for (size_t at = 0, next; at < dsp.size(); at = next + lv2Uri.size())
    {
        next = dsp.find (lv2Uri, at);
        second += dsp.substr (at, next == std::string::npos ? std::string::npos : next - at);

        if (next == std::string::npos)
            break;

        second += "urn:test:second";
    }

    std::ofstream (bundle / "second.ttl") << second;
    std::ofstream (bundle / "manifest.ttl", std::ios::app)
        << "\n<urn:test:second>\n    a <http://lv2plug.in/ns/lv2core#Plugin> ;\n"
           "    <http://lv2plug.in/ns/lv2core#binary> <Brisvantolumen.so> ;\n"
           "    <http://www.w3.org/2000/01/rdf-schema#seeAlso> <second.ttl> .\n";

    const auto result = runTool (folder, { "--module", "Two.lv2", "--list-parameters" });
    EXPECT_EQ (result.status, 1);
    EXPECT_EQ (result.err, "brisvantolumen-render: Two.lv2 holds 2 plug-ins; name one with --lv2 URI and the bundle's folder in LV2_PATH: "
                               + lv2Uri + ", urn:test:second\n");
}
}
