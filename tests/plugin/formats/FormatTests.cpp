// SPDX-License-Identifier: GPL-3.0-or-later

// The VST3 and LV2 forms through JUCE's own hosting, against the VST2 module
// through the raw host: one plug-in in three forms.

#include "ModulePath.h"
#include "PluginForms.h"

#include "plugin/dsp/ValleyParameter.h"
#include "Vst2Host.h"

#include "tests/support/Samples.h"
#include "tests/support/StateChunkBytes.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <random>

namespace formattests
{

namespace
{
    std::string testName (Form form) { return nameOf (form); }

    using testsupport::stateChunkBytes;

    const auto defaultChunk = stateChunkBytes ("<Brisvantolumen Frequency=\"400\" Resonance=\"1\" ValleySize=\"0\"/>");

    juce::AudioBuffer<float> noise (int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        const auto channels = testsupport::noiseChannels (2, (size_t) numSamples, 7, 0.5f);

        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, channels[(size_t) channel].data(), numSamples);

        return buffer;
    }

    /** Processes the buffer in blocks through the hosted form. */
    void processThrough (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;

        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, blockSize);
            instance.processBlock (block, midi);
        }
    }

    /** Processes the buffer in blocks through the VST2 module. */
    void processThrough (vst2::Plugin& plugin, juce::AudioBuffer<float>& buffer)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            float* channels[] = { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
            plugin.processReplacing (channels, channels, blockSize);
        }
    }

    bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int channel = 0; channel < 2; ++channel)
            if (! testsupport::sameBits (a.getReadPointer (channel), b.getReadPointer (channel), (size_t) a.getNumSamples()))
                return false;

        return true;
    }

    std::unique_ptr<vst2::Plugin> openVst2()
    {
        auto plugin = moduletests::openModule();
        plugin->resume();
        return plugin;
    }

    // The values a chunk's text holds, by attribute.
    std::map<std::string, double> valuesIn (const std::vector<uint8_t>& chunk)
    {
        std::map<std::string, double> values;

        if (chunk.size() <= 9)
            return values;

        const auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) chunk.data() + 8, (int) chunk.size() - 9));

        for (int i = 0; xml != nullptr && i < xml->getNumAttributes(); ++i)
            values[xml->getAttributeName (i).toStdString()] = xml->getAttributeValue (i).getDoubleValue();

        return values;
    }

    // An LV2 port speaks the parameter's own units (Valley Size: the width in
    // Hz); the VST2 form's chunk says what it holds after the same change.
    const ValleyParameter valleyCurve ("Valley Size");

    void setLikeTheVst2Form (Form form, juce::AudioPluginInstance& instance, vst2::Plugin& vst2, int index, const char* name, float normalized)
    {
        vst2.setParameter (index, normalized);
        auto* parameter = parameterNamed (instance, name);
        ASSERT_NE (parameter, nullptr) << name;

        if (form == Form::vst3)
        {
            parameter->setValueNotifyingHost (normalized);
            return;
        }

        const auto safeName = juce::String (name).removeCharacters (" ").toStdString();
        auto value = valuesIn (vst2.getChunk())[safeName];

        if (safeName == "ValleySize")
            value = valleyCurve.widthAt (value);

        parameter->setValueNotifyingHost (parameter->getValueForText (juce::String (value, 9)));
    }

    // Within -120 dB of the reference's peak, sample by sample.
    bool closeTo (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& reference)
    {
        const auto peak = std::max (reference.getMagnitude (0, 0, reference.getNumSamples()), reference.getMagnitude (1, 0, reference.getNumSamples()));

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (std::abs (a.getSample (channel, i) - reference.getSample (channel, i)) > peak * 1.0e-6f)
                    return false;

        return true;
    }

    void expectSameValues (const std::vector<uint8_t>& chunk, const std::vector<uint8_t>& reference)
    {
        const auto values = valuesIn (chunk);

        for (const auto& [name, value] : valuesIn (reference))
        {
            ASSERT_EQ (values.count (name), 1u) << name;
            EXPECT_NEAR (values.at (name), value, std::abs (value) * 1.0e-6 + 1.0e-9) << name;
        }
    }
}

class PluginForm : public testing::TestWithParam<Form>
{
protected:
    Form form() const { return GetParam(); }
    PluginForms& forms() const { return PluginForms::get(); }
};

INSTANTIATE_TEST_SUITE_P (Forms, PluginForm, testing::Values (Form::vst3, Form::lv2),
                          [] (const testing::TestParamInfo<Form>& test) { return testName (test.param); });

//==============================================================================
TEST_P (PluginForm, IdentityAsTheHostScansIt)
{
    const auto description = forms().describe (form());

    EXPECT_EQ (description.name, "Brisvantolumen");
    EXPECT_EQ (description.manufacturerName, "Marovel Audio");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);

    if (form() == Form::vst3)
    {
        EXPECT_EQ (description.version, "2.0.0");
        EXPECT_EQ (description.category, "Fx|Filter");
    }
    else
    {
        EXPECT_EQ (description.fileOrIdentifier, lv2Uri);
        EXPECT_EQ (description.category, "Filter Plugin");
    }

    auto instance = forms().load (form());
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);
}

// What a host that replaces VST2 plug-ins by their VST3 forms looks for: the
// class ID made of 'VST', the VST2 ID and the start of the name in lower case.
TEST (Vst3Module, ClassIdFollowsFromTheVst2Id)
{
    using namespace Steinberg;
    const auto binary = juce::File (BRISVANTOLUMEN_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/Brisvantolumen.so");
    auto* handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();

    using Entry = bool (*) (void*);
    using Exit = bool (*)();
    using GetFactory = IPluginFactory* (*) ();
    auto moduleEntry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<Exit> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
    ASSERT_TRUE (moduleEntry != nullptr && moduleExit != nullptr && getFactory != nullptr);
    ASSERT_TRUE (moduleEntry (handle));

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    PFactoryInfo factoryInfo;
    ASSERT_EQ (factory->getFactoryInfo (&factoryInfo), kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Marovel Audio");

    const uint8_t expected[16] = { 'V', 'S', 'T', 0x48, 0x61, 0x56, 0x61, 'b', 'r', 'i', 's', 'v', 'a', 'n', 't', 'o' };
    bool foundComponent = false;

    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info;
        ASSERT_EQ (factory->getClassInfo (i, &info), kResultOk);

        if (std::strcmp (info.category, "Audio Module Class") == 0)
        {
            foundComponent = true;
            EXPECT_STREQ (info.name, "Brisvantolumen");
            EXPECT_EQ (std::memcmp (info.cid, expected, sizeof (expected)), 0)
                << juce::String::toHexString (info.cid, 16).toStdString();
        }
    }

    EXPECT_TRUE (foundComponent);
    factory->release();
    moduleExit();
    dlclose (handle);
}

//==============================================================================
// The VST2 form's parameters, by name in every form, with the same texts.
struct TextCase
{
    const char* name;
    float normalized; // as the host sets it; < 0: leave at the default
    float expectedDefault;
    const char* vst3Text; // if not the VST2 form's, which is cut to 24 bytes
};

TEST_P (PluginForm, ParametersByNameWithTheVst2FormsTexts)
{
    auto instance = forms().load (form());
    auto vst2 = openVst2();
    const TextCase cases[] = {
        { "Frequency", 0.3f, 0.0f, nullptr },
        { "Resonance", 0.9f, 0.6848202f, nullptr },
        { "Valley Size", 0.55f, 0.0f, nullptr },
        { "Version", -1.0f, 0.0f, "Brisvantolumen version 2.0.0" }
    };

    for (size_t index = 0; index < std::size (cases); ++index)
    {
        const auto& c = cases[index];
        auto* parameter = parameterNamed (*instance, c.name);

        // Version is read-only: the LV2 form gives it no port.
        if (form() == Form::lv2 && c.normalized < 0.0f)
        {
            EXPECT_EQ (parameter, nullptr) << c.name;
            continue;
        }

        ASSERT_NE (parameter, nullptr) << c.name;
        EXPECT_NEAR (parameter->getDefaultValue(), c.expectedDefault, 1.0e-5f) << c.name;

        if (c.normalized >= 0.0f)
            setLikeTheVst2Form (form(), *instance, *vst2, (int) index, c.name, c.normalized);
    }

    auto buffer = noise (blockSize);
    processThrough (*instance, buffer);
    processThrough (*vst2, buffer);

    // The LV2 host formats property values itself; only VST3 asks the plug-in.
    if (form() == Form::vst3)
    {
        for (size_t index = 0; index < std::size (cases); ++index)
            EXPECT_EQ (parameterNamed (*instance, cases[index].name)->getCurrentValueAsText().toStdString(),
                       cases[index].vst3Text != nullptr ? cases[index].vst3Text : vst2->parameterDisplay ((int) index))
                << cases[index].name;
    }

    // The LV2 port carries a float in the parameter's own units.
    if (form() == Form::lv2)
        expectSameValues (chunkOf (form(), *instance), vst2->getChunk());
    else
        EXPECT_EQ (chunkOf (form(), *instance), vst2->getChunk());
}

TEST_P (PluginForm, VersionIsNoAutomationTargetThatDoesAnything)
{
    auto instance = forms().load (form());
    auto* version = parameterNamed (*instance, "Version");

    if (form() == Form::lv2)
    {
        EXPECT_EQ (version, nullptr) << "a read-only text has no LV2 port";
        return;
    }

    ASSERT_NE (version, nullptr);

    if (form() == Form::vst3)
    {
        EXPECT_FALSE (version->isAutomatable());
        EXPECT_EQ (version->getCurrentValueAsText(), "Brisvantolumen version 2.0.0");
    }

    version->setValueNotifyingHost (1.0f);
    auto buffer = noise (blockSize);
    processThrough (*instance, buffer);

    EXPECT_EQ (chunkOf (form(), *instance), defaultChunk);

    if (form() == Form::vst3)
    {
        EXPECT_EQ (version->getCurrentValueAsText(), "Brisvantolumen version 2.0.0");
    }
}

//==============================================================================
TEST_P (PluginForm, SavesTheVst2FormsChunk)
{
    auto instance = forms().load (form());
    EXPECT_EQ (chunkOf (form(), *instance), defaultChunk);
}

// A chunk saved by any form restores in every other, and is saved again as
// the same bytes.
TEST_P (PluginForm, ChunksPassBetweenTheForms)
{
    const auto settings = stateChunkBytes ("<Brisvantolumen Frequency=\"987.5\" Resonance=\"0.25\" ValleySize=\"62.5\"/>");

    auto vst2 = openVst2();
    vst2->setChunk (settings);
    const auto fromVst2 = vst2->getChunk();

    auto instance = forms().load (form());
    restoreChunk (form(), *instance, fromVst2);
    const auto fromForm = chunkOf (form(), *instance);
    EXPECT_EQ (fromForm, fromVst2);

    auto other = forms().load (form() == Form::vst3 ? Form::lv2 : Form::vst3);
    restoreChunk (form() == Form::vst3 ? Form::lv2 : Form::vst3, *other, fromForm);
    EXPECT_EQ (chunkOf (form() == Form::vst3 ? Form::lv2 : Form::vst3, *other), fromVst2);

    auto backToVst2 = openVst2();
    backToVst2->setChunk (fromForm);
    EXPECT_EQ (backToVst2->getChunk(), fromVst2);
}

// After a restore the host's own copy of each value follows (VST3), or the
// plug-in keeps the restored values over the host's stale ports (LV2).
TEST_P (PluginForm, HostSeesTheRestoredValues)
{
    const auto settings = stateChunkBytes ("<Brisvantolumen Frequency=\"987.5\" Resonance=\"0.25\" ValleySize=\"62.5\"/>");
    auto vst2 = openVst2();
    vst2->setChunk (settings);

    auto instance = forms().load (form());
    restoreChunk (form(), *instance, settings);
    auto buffer = noise (blockSize);
    processThrough (*instance, buffer);

    const char* names[] = { "Frequency", "Resonance", "Valley Size" };

    // An LV2 host keeps its own port values and the plug-in cannot set them
    // (only its UI can write them): the form keeps the restored values
    // rather than take the stale ports back.
    if (form() == Form::lv2)
    {
        EXPECT_EQ (chunkOf (form(), *instance), vst2->getChunk());
        return;
    }

    for (int index = 0; index < 3; ++index)
        EXPECT_NEAR (parameterNamed (*instance, names[index])->getValue(), vst2->getParameter (index), 1.0e-6f) << names[index];
}

// A state that the LV2 form JUCE's client built saved in Ardour (Frequency,
// Resonance and Valley Size at 0.5, 0.25 and 0.75 of their ranges): this
// form restores its chunk, keeps it over the host's ports, and plays it.
TEST (Lv2Form, RestoresTheStateOfTheFormJucesClientBuilt)
{
    juce::MemoryBlock saved;
    ASSERT_TRUE (juce::File (BRISVANTOLUMEN_JUCE_CLIENT_STATE).loadFileAsData (saved));
    const auto text = saved.toString();
    const auto start = text.indexOfChar (text.indexOf (":StateString>"), '"') + 1;
    juce::MemoryBlock chunk;
    ASSERT_TRUE (chunk.fromBase64Encoding (text.substring (start, text.indexOfChar (start, '"'))));
    const std::vector<uint8_t> expected ((const uint8_t*) chunk.getData(), (const uint8_t*) chunk.getData() + chunk.getSize());
    ASSERT_NE (expected, defaultChunk);

    // Ardour's file names its state relative to itself; JUCE's hosting
    // reads a state text without a base.
    const auto state = text.replace ("<>", "<urn:ardour:session:state>");
    auto instance = PluginForms::get().load (Form::lv2);
    instance->setStateInformation (state.toRawUTF8(), (int) state.getNumBytesAsUTF8());

    const auto input = noise (blockSize * 4);
    auto output = input;
    processThrough (*instance, output);
    EXPECT_EQ (chunkOf (Form::lv2, *instance), expected);

    auto vst2 = openVst2();
    vst2->setChunk (expected);
    auto fromVst2 = input;
    processThrough (*vst2, fromVst2);
    EXPECT_TRUE (sameBits (output, fromVst2));
    EXPECT_FALSE (sameBits (output, input));
}

// A host replacing the VST2 form hands the VST3 form what it kept: the bare
// chunk, or the chunk in an .fxb bank behind a 'VstW' header.
TEST (Vst3Form, AcceptsTheVst2FormsChunkAndBank)
{
    auto& forms = PluginForms::get();
    const auto chunk = stateChunkBytes ("<Brisvantolumen Frequency=\"700\" Resonance=\"0.5\" ValleySize=\"40\"/>");

    auto bank = [&] {
        std::vector<uint8_t> bytes;
        const auto put = [&] (uint32_t v) { for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back ((uint8_t) (v >> shift)); };
        const auto magic = [&] (const char* m) { put (juce::ByteOrder::bigEndianInt (m)); };
        magic ("VstW");
        put (8);
        put (1);
        put (0);
        magic ("CcnK");
        put ((uint32_t) (160 - 8 + chunk.size()));
        magic ("FBCh");
        put (2);
        put (0x48615661);
        put (200);
        put (0);
        put (0);
        bytes.resize (bytes.size() + 124, 0);
        put ((uint32_t) chunk.size());
        bytes.insert (bytes.end(), chunk.begin(), chunk.end());
        return bytes;
    }();

    for (const auto* what : { "bare chunk", "bank" })
    {
        auto instance = forms.load (Form::vst3);
        setVst3ComponentState (*instance, std::strcmp (what, "bank") == 0 ? bank : chunk);
        EXPECT_EQ (formattests::chunkOf (Form::vst3, *instance), chunk) << what;
        EXPECT_EQ (parameterNamed (*instance, "Frequency")->getCurrentValueAsText(), "700.0 Hz") << what;
    }
}

TEST (Vst3Form, SavesItsStateAsAVst2Bank)
{
    auto instance = PluginForms::get().load (Form::vst3);
    const auto state = vst3ComponentState (*instance);
    ASSERT_GE (state.size(), 16u + 160u + defaultChunk.size());

    const auto at = [&] (size_t offset) { return juce::ByteOrder::bigEndianInt (state.data() + offset); };
    EXPECT_EQ (at (16 + 0), juce::ByteOrder::bigEndianInt ("CcnK"));
    EXPECT_EQ (at (16 + 8), juce::ByteOrder::bigEndianInt ("FBCh"));
    EXPECT_EQ (at (16 + 16), 0x48615661u) << "the VST2 ID";
    EXPECT_GE (at (16 + 156), defaultChunk.size()) << "the chunk, and JUCE's own data behind it";
    EXPECT_EQ (std::memcmp (state.data() + 16 + 160, defaultChunk.data(), defaultChunk.size()), 0);
}

//==============================================================================
// The same settings, by chunk or by host parameters, give the VST2 form's
// output bit for bit.
struct OutputCase
{
    const char* what;
    std::string xml; // restored as a chunk, if not empty
    float frequency, resonance, valleySize; // else set as host parameters
};

class PluginFormOutput : public testing::TestWithParam<std::tuple<Form, OutputCase>>
{};

TEST_P (PluginFormOutput, EqualsTheVst2FormsBitForBit)
{
    const auto form = std::get<0> (GetParam());
    const auto& c = std::get<1> (GetParam());
    auto instance = PluginForms::get().load (form);
    auto vst2 = openVst2();

    if (! c.xml.empty())
    {
        restoreChunk (form, *instance, stateChunkBytes (c.xml));
        vst2->setChunk (stateChunkBytes (c.xml));
    }
    else
    {
        const std::pair<const char*, float> values[] = { { "Frequency", c.frequency }, { "Resonance", c.resonance }, { "Valley Size", c.valleySize } };

        for (int index = 0; index < 3; ++index)
            setLikeTheVst2Form (form, *instance, *vst2, index, values[index].first, values[index].second);
    }

    const auto input = noise (blockSize * 16);
    auto fromForm = input, fromVst2 = input;
    processThrough (*instance, fromForm);
    processThrough (*vst2, fromVst2);

    // LV2 ports are floats in the parameters' own units: the same settings
    // within a float's last bits, so the same sound within -120 dB.
    if (form == Form::lv2 && c.xml.empty())
        EXPECT_TRUE (closeTo (fromForm, fromVst2)) << c.what;
    else
        EXPECT_TRUE (sameBits (fromForm, fromVst2)) << c.what;
    EXPECT_FALSE (sameBits (fromForm, input)) << "the input passed unfiltered";
}

INSTANTIATE_TEST_SUITE_P (Forms, PluginFormOutput, testing::Combine (testing::Values (Form::vst3, Form::lv2), testing::Values (OutputCase { "chunk mid valley", "<Brisvantolumen Frequency=\"700\" Resonance=\"0.7\" ValleySize=\"50\"/>", 0, 0, 0 }, OutputCase { "chunk wide valley", "<Brisvantolumen Frequency=\"1400\" Resonance=\"1.4\" ValleySize=\"100\"/>", 0, 0, 0 }, OutputCase { "parameters narrow valley", "", 0.0f, 0.0f, 0.1f }, OutputCase { "parameters mid valley", "", 0.5f, 0.6848202f, 0.5f })),
                          [] (const testing::TestParamInfo<std::tuple<Form, OutputCase>>& test) {
                              std::string name = testName (std::get<0> (test.param)) + "_" + std::get<1> (test.param).what;
                              std::replace_if (
                                  name.begin(), name.end(), [] (char ch) { return ! std::isalnum ((unsigned char) ch); }, '_');
                              return name;
                          });

} // namespace formattests
