// SPDX-License-Identifier: GPL-3.0-or-later

// libFuzzer target: any bytes handed to setStateInformation() must neither
// crash nor leak; what they restore must survive a save and restore unchanged,
// and the filter must keep its output finite afterwards.

#include "plugin/BrisvantolumenAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
struct Harness
{
    Harness()
    {
        processor.prepareToPlay (48000.0, blockSize);
        processor.getStateInformation (defaults);
    }

    static constexpr int blockSize = 64;
    juce::ScopedJuceInitialiser_GUI juce;
    BrisvantolumenAudioProcessor processor;
    juce::MemoryBlock defaults;
    juce::AudioBuffer<float> block { 2, blockSize };
    juce::MidiBuffer midi;
};
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // One processor for the whole run: building one starts and stops a thread.
    static auto* harness = new Harness();
    auto& p = harness->processor;

    if (size > size_t (std::numeric_limits<int>::max()))
        return 0;

    p.setStateInformation (data, int (size));

    for (int i = 0; i < p.getNumParameters(); ++i)
    {
        const auto value = p.getParameter (i);
        const auto text = p.getParameterText (i).toLowerCase();

        // What the host reads of a number: within 0..1, and a text it can show
        // (the Version text is whatever the chunk said).
        if (i < 3 && (! (value >= 0.0f && value <= 1.0f) || text.contains ("nan") || text.contains ("inf") || text.length() > 24))
            std::abort();
    }

    // What was restored saves and restores to exactly the same values.
    const auto valuesOf = [&p] {
        std::vector<double> values;

        for (int i = 0; i < 3; ++i)
            values.push_back (p.parameters[i]->marovel::Parameter::value());

        return std::make_pair (values, p.parameters[3]->displayText());
    };

    const auto restored = valuesOf();
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    p.setStateInformation (saved.getData(), int (saved.getSize()));
    const auto again = valuesOf();

    if (std::memcmp (restored.first.data(), again.first.data(), sizeof (double) * 3) != 0)
        std::abort();

    for (int round = 0; round < 4; ++round)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < Harness::blockSize; ++i)
                harness->block.setSample (c, i, (i % 7 == 0) ? 1.0f : -0.25f);

        p.processBlock (harness->block, harness->midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < Harness::blockSize; ++i)
                if (! std::isfinite (harness->block.getSample (c, i)))
                    std::abort();
    }

    p.setStateInformation (harness->defaults.getData(), int (harness->defaults.getSize()));
    p.reset();
    return 0;
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
