// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "HostedPlugin.h"
#include "Vst2Host.h"

#include <memory>

namespace render
{

/** A VST2 module through the project's raw host. */
class RawVst2Plugin : public HostedPlugin
{
public:
    /** Loads the module, creates and opens its effect, hosted offline at the
        rate and largest block size. Throws vst2::HostError. */
    RawVst2Plugin (const std::string& modulePath, double sampleRate, int blockSize);

    // Each of these calls goes straight to the effect the constructor opened. Indices and values
    // are passed on without a range check here.
    std::string name() override { return effect->effectName(); }
    int numInputs() override { return effect->numInputs(); }
    int numOutputs() override { return effect->numOutputs(); }
    int numParameters() override { return effect->numParameters(); }
    std::string parameterName (int index) override { return effect->parameterName (index); }
    std::string parameterDisplay (int index) override { return effect->parameterDisplay (index); }
    std::string parameterLabel (int index) override { return effect->parameterLabel (index); }
    float getParameter (int index) override { return effect->getParameter (index); }
    void setParameter (int index, float normalized) override { effect->setParameter (index, normalized); }
    // Tests one bit of the effect's flags: when set, the state can be moved as one block of bytes
    // through getChunk() and setChunk().
    bool takesChunks() override { return (effect->effect().flags & vst2::effFlagsProgramChunks) != 0; }
    std::vector<uint8_t> getChunk() override { return effect->getChunk(); }
    void setChunk (const std::vector<uint8_t>& chunk) override { effect->setChunk (chunk); }
    void resume() override { effect->resume(); }
    void suspend() override { effect->suspend(); }

    // Channel pointers go through unchanged, so there must be at least numInputs() and
    // numOutputs() of them, and numSamples must not exceed the constructor's block size.
    void process (float* const* inputs, float* const* outputs, int numSamples) override
    {
        effect->processReplacing (inputs, outputs, numSamples);
    }

private:
    // Owned here and set once, in the constructor; loading throws on failure, so the methods above
    // use it without a null test.
    std::unique_ptr<vst2::Plugin> effect;
};

} // namespace render
