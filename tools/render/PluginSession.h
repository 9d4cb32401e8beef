// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "HostedPlugin.h"
#include "ParameterValue.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace render
{

/** One effect loaded for rendering: opened at a sample rate and block size,
    with its parameters reachable by name in the units the module shows. */
class PluginSession
{
public:
    /** Takes an effect loaded at this rate and largest block size. */
    PluginSession (std::unique_ptr<HostedPlugin> loaded, double sampleRate, int blockSize);

    HostedPlugin& plugin() noexcept { return *effect; }
    double sampleRate() const noexcept { return rate; }
    int blockSize() const noexcept { return maxBlock; }

    /** Index of the parameter with this name (letter case ignored); throws
        ParameterError listing the module's parameter names. */
    int findParameter (const std::string& name);
    std::optional<int> parameterNamed (const std::string& name);

    /** Normalized value for a value as the user writes it; the parameter
        keeps its current value. Throws ParameterError. */
    float resolve (int index, const std::string& written);

    /** Whether moving the parameter from one end to the other changes
        neither its value nor its text: a read-only one (a version text). */
    bool isReadOnly (int index);

    /** The parameter's index for --set or --ramp: one that exists and can be
        changed. Throws ParameterError. */
    int findSettable (const std::string& name, const char* option);

    /** Applies "Name=VALUE"; returns the index set. Throws ParameterError. */
    int apply (const std::string& assignment);

    /** The display text, with the module's unit label appended when the
        text is a bare number ("16.0" and "Hz" give "16.0 Hz"). */
    std::string displayText (int index);

    /** The parameter's current value in the units it shows (Hz for kHz). */
    std::optional<double> shownValue (int index);

    /** The unit its display texts show ("Hz" for Hz and kHz; may be empty). */
    std::string shownUnit (int index);

    /** "index  name  text  range" lines for --list-parameters. */
    std::string describeParameters();

    /** All normalized parameter values, and putting them back. */
    std::vector<float> snapshot();
    void restore (const std::vector<float>& values);

    /** Processes numSamples frames in place of outputs: inputs has
        plugin().numInputs() channels, outputs plugin().numOutputs(). */
    void process (float* const* inputs, float* const* outputs, int numSamples);

private:
    ParameterScale& scale (int index);

    std::unique_ptr<HostedPlugin> effect;
    std::vector<std::unique_ptr<ParameterScale>> scales;
    std::vector<std::string> names;
    double rate;
    int maxBlock;
};

} // namespace render
