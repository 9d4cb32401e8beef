// SPDX-License-Identifier: GPL-3.0-or-later

// Renders a fixed grid of settings through a VST2 module and prints one line
// per setting with a hash of the output bits. Built for Linux and for
// Windows from this one file, so that the two modules' lines can be compared
// as text: a line that differs names the first setting where the platforms
// part. Plain C++ over the raw host, nothing else.
//
//   module_render <module> [output file for the raw stereo float samples]

#include "Vst2Host.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr int blocksPerSetting = 8;
constexpr int samplesPerSetting = blockSize * blocksPerSetting;

// A host's normalized values: the ends, values in between and values
// that land on no round frequency or width.
constexpr float frequencies[] = { 0.0f, 0.0731f, 0.25f, 0.4142f, 0.5f, 0.6931f, 0.8f, 0.9999f, 1.0f };
constexpr float resonances[] = { 0.0f, 0.3f, 0.6848202f, 1.0f };
constexpr float valleySizes[] = { 0.0f, 0.01f, 0.1f, 0.333f, 0.5f, 0.77f, 1.0f };
constexpr double sampleRates[] = { 44100.0, 48000.0, 96000.0 };

// The same noise on every platform: a 32-bit LCG, no library generator.
std::vector<float> noise (uint32_t seed)
{
    std::vector<float> samples ((size_t) samplesPerSetting);
    for (auto& s : samples)
    {
        seed = seed * 1664525u + 1013904223u;
        s = (float) (int32_t) seed * (1.0f / 2147483648.0f) * 0.5f;
    }
    samples[0] = 1.0f; // an impulse too
    return samples;
}

uint64_t fnv1a (const std::vector<float>& samples, uint64_t hash)
{
    for (float s : samples)
    {
        uint32_t bits;
        std::memcpy (&bits, &s, sizeof (bits));
        for (int byte = 0; byte < 4; ++byte)
            hash = (hash ^ ((bits >> (8 * byte)) & 0xffu)) * 1099511628211ull;
    }
    return hash;
}
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: module_render <module> [raw output file]\n");
        return 2;
    }

    FILE* raw = argc > 2 ? std::fopen (argv[2], "wb") : nullptr;

    try
    {
        auto module = vst2::Module::load (argv[1]);

        for (double rate : sampleRates)
        {
            vst2::HostSettings settings;
            settings.sampleRate = rate;
            settings.blockSize = blockSize;

            vst2::Plugin plugin (module, settings);
            plugin.open();
            plugin.setSampleRate (rate);
            plugin.setBlockSize (blockSize);

            for (float frequency : frequencies)
                for (float resonance : resonances)
                    for (float valleySize : valleySizes)
                    {
                        // Suspended while the values change: each setting starts from clear taps.
                        plugin.setParameter (0, frequency);
                        plugin.setParameter (1, resonance);
                        plugin.setParameter (2, valleySize);
                        plugin.resume();

                        auto left = noise (1u), right = noise (2u);

                        for (int block = 0; block < blocksPerSetting; ++block)
                        {
                            const auto offset = (size_t) (block * blockSize);
                            float* channels[] = { left.data() + offset, right.data() + offset };
                            plugin.processReplacing (channels, channels, blockSize);
                        }

                        plugin.suspend();

                        const auto hash = fnv1a (right, fnv1a (left, 1469598103934665603ull));
                        std::printf ("rate %.0f frequency %.7g resonance %.7g valley %.7g -> %016llx\n",
                                     rate, (double) frequency, (double) resonance, (double) valleySize,
                                     (unsigned long long) hash);

                        if (raw != nullptr)
                        {
                            std::fwrite (left.data(), sizeof (float), left.size(), raw);
                            std::fwrite (right.data(), sizeof (float), right.size(), raw);
                        }
                    }

            plugin.close();
        }
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "module_render: %s\n", e.what());
        return 1;
    }

    if (raw != nullptr)
        std::fclose (raw);

    return 0;
}
