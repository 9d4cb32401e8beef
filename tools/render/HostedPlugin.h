// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render
{

/** One loaded effect as the tool drives it, whatever its format: opened at a
    sample rate and a largest block size, parameters by index with normalized
    values, its state as one chunk of bytes. */
class HostedPlugin
{
public:
    virtual ~HostedPlugin() = default;

    /** The effect's name, for titles and messages. */
    virtual std::string name() = 0;

    virtual int numInputs() = 0;
    virtual int numOutputs() = 0;

    virtual int numParameters() = 0;
    virtual std::string parameterName (int index) = 0;

    /** The text the effect shows for the current value, and the unit label
        it shows beside it (empty when the text carries it). */
    virtual std::string parameterDisplay (int index) = 0;
    virtual std::string parameterLabel (int index) = 0;

    virtual float getParameter (int index) = 0;
    virtual void setParameter (int index, float normalized) = 0;

    /** True when the effect saves and restores its state as a chunk. */
    virtual bool takesChunks() = 0;
    virtual std::vector<uint8_t> getChunk() = 0;
    virtual void setChunk (const std::vector<uint8_t>& chunk) = 0;

    /** Around a run of process() calls, as a host starts and stops audio. */
    virtual void resume() = 0;
    virtual void suspend() = 0;

    /** Processes numSamples frames: inputs has numInputs() channels, outputs
        numOutputs(). */
    virtual void process (float* const* inputs, float* const* outputs, int numSamples) = 0;
};

} // namespace render
