// SPDX-License-Identifier: GPL-3.0-or-later

// The LV2 form through its C interface alone, as the simplest host drives
// it: any block length a host may hand it, whatever it declared; control
// port values outside their range or not numbers; a host without a URID map.

#include "tests/support/RawLv2Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int frames = 3000;

struct Settings
{
    float frequency = 700.0f, resonance = 0.7f, valleySize = 2500.0f;
};

std::vector<float> noise (uint32_t seed)
{
    std::vector<float> samples (frames);

    for (auto& s : samples)
    {
        seed = seed * 1664525u + 1013904223u;
        s = float (seed >> 8) / float (1 << 24) - 0.5f;
    }

    return samples;
}

struct Render
{
    int declaredMaximum = 4096; // 0: no URID map, so no options either
    std::vector<int> blockLengths { frames }; // taken in turn
    Settings settings;
    Settings later; // set after the first block
};

// Left and right output, one after the other.
std::vector<float> render (const Render& r)
{
    testsupport::RawLv2Host host (BRISVANTOLUMEN_LV2_MODULE, sampleRate, r.declaredMaximum, r.declaredMaximum > 0);
    auto left = noise (1), right = noise (2);
    std::vector<float> outLeft (frames), outRight (frames);
    float controls[] = { r.settings.frequency, r.settings.resonance, r.settings.valleySize };

    for (uint32_t i = 0; i < 3; ++i)
        host.connect (4 + i, &controls[i]);

    host.activate();

    for (int start = 0, block = 0; start < frames; ++block)
    {
        const auto length = std::min (r.blockLengths[size_t (block) % r.blockLengths.size()], frames - start);
        host.connect (0, left.data() + start);
        host.connect (1, right.data() + start);
        host.connect (2, outLeft.data() + start);
        host.connect (3, outRight.data() + start);
        host.run (uint32_t (length));
        start += length;

        if (block == 0)
        {
            controls[0] = r.later.frequency;
            controls[1] = r.later.resonance;
            controls[2] = r.later.valleySize;
        }
    }

    outLeft.insert (outLeft.end(), outRight.begin(), outRight.end());
    return outLeft;
}

struct BlockCase
{
    const char* what;
    Render render;
};

class Lv2Blocks : public testing::TestWithParam<BlockCase>
{};

// The settings hold from the first sample, so the output does not depend
// on how the host cuts the audio into blocks.
TEST_P (Lv2Blocks, AnyLengthGivesTheSameOutput)
{
    const auto reference = render ({});
    auto input = noise (1);
    const auto right = noise (2);
    input.insert (input.end(), right.begin(), right.end());
    ASSERT_NE (reference, input) << "the settings filter nothing";

    EXPECT_EQ (render (GetParam().render), reference);
}

INSTANTIATE_TEST_SUITE_P (Hosts, Lv2Blocks, testing::Values (BlockCase { "longer_than_declared", { 64, { frames }, {}, {} } }, BlockCase { "declared_and_shorter", { 512, { 1, 7, 64, 511, 512 }, {}, {} } }, BlockCase { "one_frame_at_a_time", { 4096, { 1 }, {}, {} } }, BlockCase { "no_map_and_no_options", { 0, { frames }, {}, {} } }),
                          [] (const auto& test) { return std::string (test.param.what); });

struct PortCase
{
    const char* what;
    Settings given, means;
};

class Lv2Ports : public testing::TestWithParam<PortCase>
{};

// A value outside a port's range is held to it; one that is no number
// leaves the setting as it was.
TEST_P (Lv2Ports, OddValuesHaveASoundMeaning)
{
    const auto& c = GetParam();
    Render odd, plain;
    odd.later = c.given;
    plain.later = c.means;
    const auto output = render (odd);

    for (const auto sample : output)
        ASSERT_TRUE (std::isfinite (sample));

    EXPECT_EQ (output, render (plain));
}

constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
constexpr auto infinity = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P (Values, Lv2Ports, testing::Values (PortCase { "above_the_range", { 5000.0f, 9.0f, 1.0e9f }, { 1400.0f, std::sqrt (2.0f), 19999.988f } }, PortCase { "below_the_range", { -1.0f, 0.0f, -50.0f }, { 400.0f, 0.1f, 0.0f } }, PortCase { "infinities", { infinity, -infinity, infinity }, { 1400.0f, 0.1f, 19999.988f } }, PortCase { "not_numbers", { nan, nan, nan }, {} }),
                          [] (const auto& test) { return std::string (test.param.what); });
}
