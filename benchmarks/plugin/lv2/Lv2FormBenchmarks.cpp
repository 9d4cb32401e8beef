// SPDX-License-Identifier: GPL-3.0-or-later

// What a block costs the host per stereo frame in the LV2 form and, in the
// same run, in the VST2 form: each module loaded as a host loads it, through
// its C interface alone (the raw VST2 host; dlopen and the LV2 descriptor),
// at the same settings, a valley wide open, at 16 and 512 frames a block.

#include "Vst2Host.h"
#include "tests/support/RawLv2Host.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int longestBlock = 512;

// Frequency, Resonance and Valley Size: the VST2 form's normalized values and
// the LV2 form's ports at the same settings (position 50 is 2499.9992 Hz).
constexpr float vst2Settings[] = { 0.3f, 0.5f, 0.5f };
constexpr float lv2Frequency = 400.0f * 1.4560558f; // 400 * 3.5^0.3
constexpr float lv2Resonance = 0.757106781f;
constexpr float lv2ValleySize = 2499.9992f;

std::vector<float> noise (size_t n)
{
    std::vector<float> samples (n);
    uint32_t state = 1;

    for (auto& s : samples)
    {
        state = state * 1664525u + 1013904223u;
        s = float (state >> 8) / float (1 << 24) - 0.5f;
    }

    return samples;
}

struct Stereo
{
    std::vector<float> left = noise (longestBlock), right = noise (longestBlock + 7);
    std::vector<float> outLeft = std::vector<float> (longestBlock), outRight = std::vector<float> (longestBlock);
};

void report (benchmark::State& state, int frames, const Stereo& audio)
{
    // A form that left the audio as it came would be measured for nothing.
    if (std::memcmp (audio.left.data(), audio.outLeft.data(), sizeof (float) * size_t (frames)) == 0)
        state.SkipWithError ("the valley filtered nothing");

    // Stereo frames per second; the time per frame is its inverse.
    state.SetItemsProcessed (int64_t (state.iterations()) * frames);
}

void BM_Vst2FormPerFrame (benchmark::State& state)
{
    const auto frames = int (state.range (0));
    vst2::HostSettings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = longestBlock;
    auto plugin = vst2::Plugin::load (BRISVANTOLUMEN_MODULE, settings);
    plugin->open();
    plugin->setSampleRate (sampleRate);
    plugin->setBlockSize (longestBlock);

    for (int i = 0; i < 3; ++i)
        plugin->setParameter (i, vst2Settings[i]);

    plugin->resume();
    Stereo audio;
    float* inputs[] = { audio.left.data(), audio.right.data() };
    float* outputs[] = { audio.outLeft.data(), audio.outRight.data() };

    for (auto _ : state)
    {
        plugin->processReplacing (inputs, outputs, frames);
        benchmark::DoNotOptimize (audio.outLeft.data());
    }

    report (state, frames, audio);
}

void BM_Lv2FormPerFrame (benchmark::State& state)
{
    const auto frames = int (state.range (0));
    testsupport::RawLv2Host host (BRISVANTOLUMEN_LV2_MODULE, sampleRate, longestBlock);
    Stereo audio;
    float controls[] = { lv2Frequency, lv2Resonance, lv2ValleySize };

    // Audio In 1, 2, Out 1, 2, then the three controls.
    host.connect (0, audio.left.data());
    host.connect (1, audio.right.data());
    host.connect (2, audio.outLeft.data());
    host.connect (3, audio.outRight.data());

    for (uint32_t i = 0; i < 3; ++i)
        host.connect (4 + i, &controls[i]);

    host.activate();

    for (auto _ : state)
    {
        host.run (uint32_t (frames));
        benchmark::DoNotOptimize (audio.outLeft.data());
    }

    report (state, frames, audio);
}
}

BENCHMARK (BM_Vst2FormPerFrame)->Arg (16)->Arg (512);
BENCHMARK (BM_Lv2FormPerFrame)->Arg (16)->Arg (512);

BENCHMARK_MAIN();
