// SPDX-License-Identifier: GPL-3.0-or-later

// When a VST3 host's parameter queue reaches the audio: a raw VST3 host (the
// module's own entry points, no JUCE hosting in between) sends a block whose
// queue moves Frequency from one value at its start to another later on.
// JUCE's VST3 wrapper hands the processor the queue's last point only,
// before the block: the whole block plays at the last value. The VST2 form
// given that value before the block plays the same, bit for bit.

#include "ModulePath.h"
#include "PluginForms.h"
#include "Vst2Host.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace formattests
{

namespace
{
    using namespace Steinberg;

    /** One parameter's points for one block. Lives on the stack of the test: no reference counting. */
    class Queue : public Vst::IParamValueQueue
    {
    public:
        // Checks automation timing by running the same noise through two plug-in forms and
        // comparing the outputs exactly. Queue and Changes play the host's side of the parameter
        // changes; throughVst3 loads the module, takes a component from initialise to active,
        // processes a single block and unwinds again. throughVst2 sets its values directly before
        // its block. Both sides take their input from noise(), whose fixed seed makes the outputs
        // comparable.
        Queue (Vst::ParamID id, std::vector<std::pair<int32, Vst::ParamValue>> pointsToSend)
            : parameter (id), points (std::move (pointsToSend)) {}

        // The interface contract wants the out pointer cleared on refusal, so a caller that
        // ignores the result finds null and not a stray pointer.
        tresult PLUGIN_API queryInterface (const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        Vst::ParamID PLUGIN_API getParameterId() override { return parameter; }
        int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }

        tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
        {
            if (index < 0 || index >= getPointCount())
                return kResultFalse;

            sampleOffset = points[(size_t) index].first;
            value = points[(size_t) index].second;
            return kResultTrue;
        }

        // The plug-in may only read this input queue: a point it tries to add is refused and the
        // test's list stays as built.
        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

    private:
        Vst::ParamID parameter;
        std::vector<std::pair<int32, Vst::ParamValue>> points;
    };

    // The block's set of queues, held as borrowed pointers: the queues must outlive the process()
    // call that reads them, and nothing here deletes them. Reference counts are ignored, as in
    // Queue.
    class Changes : public Vst::IParameterChanges
    {
    public:
        explicit Changes (std::vector<Queue*> queuesToSend) : queues (std::move (queuesToSend)) {}

        tresult PLUGIN_API queryInterface (const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
        {
            return index >= 0 && index < getParameterCount() ? queues[(size_t) index] : nullptr;
        }
        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    private:
        std::vector<Queue*> queues;
    };

    struct Stereo
    {
        std::vector<float> left, right;

        bool operator== (const Stereo& other) const { return left == other.left && right == other.right; }
    };

    Stereo noise()
    {
        Stereo block { std::vector<float> ((size_t) blockSize), std::vector<float> ((size_t) blockSize) };
        // The constant seed gives every call the same samples. Draws alternate between left and
        // right, so the channels differ and a swap in one form would show.
        std::mt19937 random (11);
        std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);

        for (size_t i = 0; i < (size_t) blockSize; ++i)
        {
            block.left[i] = distribution (random);
            block.right[i] = distribution (random);
        }

        return block;
    }

    /** One block through a fresh VST3 component, with these queues. */
    Stereo throughVst3 (std::vector<Queue*> queues)
    {
        auto block = noise();
        const auto binary = juce::File (BRISVANTOLUMEN_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/Brisvantolumen.so");
        auto* handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE (handle, nullptr) << dlerror();

        // Without a module the result has empty channels, which cannot equal a rendered block of
        // 256 samples.
        if (handle == nullptr)
            return {};

        // ModuleEntry has to run before the factory is asked for. The check below makes that call
        // itself, as its last condition, so removing the check would leave the module
        // uninitialised.
        auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
        auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));
        EXPECT_TRUE (moduleEntry != nullptr && moduleExit != nullptr && getFactory != nullptr && moduleEntry (handle));

        auto* factory = getFactory();
        Vst::IComponent* component = nullptr;

        // A VST3 factory can list other classes, such as edit controllers; the category picks out
        // the audio component.
        for (int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
        {
            PClassInfo info;

            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
        }

        EXPECT_NE (component, nullptr);
        Vst::IAudioProcessor* processor = nullptr;

        if (component != nullptr && component->initialize (nullptr) == kResultOk
            && component->queryInterface (Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor)) == kResultOk)
        {
            // The order matters in VST3: setup and bus activation belong to the inactive state, so
            // both come before setActive (true), and processing starts only after that.
            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
            EXPECT_EQ (processor->setupProcessing (setup), kResultOk);
            component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
            component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
            EXPECT_EQ (component->setActive (true), kResultOk);
            processor->setProcessing (true);

            Changes changes (std::move (queues));
            float* in[] = { block.left.data(), block.right.data() };
            Stereo out { std::vector<float> ((size_t) blockSize), std::vector<float> ((size_t) blockSize) };
            float* outChannels[] = { out.left.data(), out.right.data() };
            Vst::AudioBusBuffers input, output;
            input.numChannels = output.numChannels = 2;
            input.channelBuffers32 = in;
            output.channelBuffers32 = outChannels;

            Vst::ProcessData data;
            data.numSamples = blockSize;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &input;
            data.outputs = &output;
            data.inputParameterChanges = &changes;
            EXPECT_EQ (processor->process (data), kResultOk);
            block = out;

            // Start-up in reverse: stop processing, deactivate, drop the processor interface, then
            // terminate and release the component.
            processor->setProcessing (false);
            component->setActive (false);
            processor->release();
        }

        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }

        if (factory != nullptr)
            factory->release();

        // Interfaces are released before this point because their code lives in the module, which
        // dlclose may unmap.
        if (moduleExit != nullptr)
            moduleExit();

        dlclose (handle);
        return block;
    }

    // Both values are set before the only block, so they hold from its first sample. Input and
    // output share buffers: the noise is overwritten in place and returned.
    Stereo throughVst2 (float valleySize, float frequency)
    {
        auto block = noise();
        auto plugin = moduletests::openModule();
        plugin->resume();
        plugin->setParameter (2, valleySize);
        plugin->setParameter (0, frequency);
        float* channels[] = { block.left.data(), block.right.data() };
        plugin->processReplacing (channels, channels, blockSize);
        return block;
    }
}

TEST (Vst3BlockTiming, TheLastPointOfABlocksQueueHoldsFromTheBlocksStart)
{
    // VST3 parameter IDs are the VST2 indexes.
    Queue valleySize (2, { { 0, 0.5 } });
    // With 256 samples the second point falls at offset 256 * 3 / 4 = 192. A form that honoured
    // offsets would not play samples 0 to 191 at 1.0 throughout, as the expected render does.
    Queue frequency (0, { { 0, 0.0 }, { blockSize * 3 / 4, 1.0 } });
    const auto vst3 = throughVst3 ({ &valleySize, &frequency });

    EXPECT_TRUE (vst3 == throughVst2 (0.5f, 1.0f)) << "no longer the last point from the start";
    // Guards the check above: if frequency 0.0 and 1.0 sounded alike, equality with the 1.0 render
    // would prove nothing about which point was used.
    EXPECT_FALSE (vst3 == throughVst2 (0.5f, 0.0f)) << "the two points sound the same";
}

} // namespace formattests
