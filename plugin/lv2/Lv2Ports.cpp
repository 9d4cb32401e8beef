// SPDX-License-Identifier: GPL-3.0-or-later

#include "plugin/lv2/Lv2Ports.h"

#include "plugin/BrisvantolumenAudioProcessor.h"
#include "plugin/dsp/ValleyParameter.h"

#include <algorithm>
#include <cmath>

namespace
{
// Translates between the numbers on the host's control ports and the values the parameters store,
// reading ranges and defaults from the processor's parameters on each call and keeping no state.
// For a plain parameter both numbers are the same. A ValleyParameter stores a position while its
// port carries a width, so widthAt() converts one way and the search in ownValueOf() the other.
// Port is the control number from 0, which must be below numControls because it indexes
// processor.parameters directly.
const marovel::Parameter& parameterOf (const BrisvantolumenAudioProcessor& processor, uint32_t port)
{
    return *processor.parameters[int (port)];
}

const ValleyParameter* asValley (const marovel::Parameter& parameter) noexcept
{
    return dynamic_cast<const ValleyParameter*> (&parameter);
}

// The port of a valley speaks widths; everything else its stored value.
double portUnitsOf (const marovel::Parameter& parameter, double stored) noexcept
{
    if (auto* valley = asValley (parameter))
        return valley->widthAt (stored);

    return stored;
}

float held (float value, const Lv2Ports::Range& range) noexcept
{
    return std::min (std::max (value, range.minimum), range.maximum);
}
}

Lv2Ports::Range Lv2Ports::rangeOf (const BrisvantolumenAudioProcessor& processor, uint32_t port)
{
    const auto& parameter = parameterOf (processor, port);
    // Converting the stored ends gives the port's ends in the right order only because a valley's
    // width rises with its position.
    return { float (portUnitsOf (parameter, parameter.minimum())),
             float (portUnitsOf (parameter, parameter.maximum())),
             float (portUnitsOf (parameter, parameter.defaultValue())) };
}

bool Lv2Ports::isInHertz (const BrisvantolumenAudioProcessor& processor, uint32_t port)
{
    const auto& parameter = parameterOf (processor, port);
    return dynamic_cast<const marovel::FrequencyParameter*> (&parameter) != nullptr || asValley (parameter) != nullptr;
}

bool Lv2Ports::isLogarithmic (const BrisvantolumenAudioProcessor& processor, uint32_t port)
{
    // A log scale needs a range above 0; a valley starts at 0 Hz.
    return isInHertz (processor, port) && rangeOf (processor, port).minimum > 0.0f;
}

float Lv2Ports::portValueOf (const BrisvantolumenAudioProcessor& processor, uint32_t port) noexcept
{
    const auto& parameter = parameterOf (processor, port);
    const auto range = rangeOf (processor, port);
    // value() is the width for a valley, as the port speaks it.
    const auto value = float (parameter.value());
    // NaN fails both comparisons in held() and would come through unchanged, so it is replaced by
    // the default first.
    return std::isnan (value) ? range.defaultValue : held (value, range);
}

float Lv2Ports::portValueOfNormalized (const BrisvantolumenAudioProcessor& processor, uint32_t port, float normalized) noexcept
{
    const auto& parameter = parameterOf (processor, port);
    const auto range = rangeOf (processor, port);
    const auto value = float (portUnitsOf (parameter, parameter.storedValueOf (double (normalized))));
    return std::isnan (value) ? range.defaultValue : held (value, range);
}

double Lv2Ports::ownValueOf (const BrisvantolumenAudioProcessor& processor, uint32_t port, float portValue) noexcept
{
    const auto& parameter = parameterOf (processor, port);
    const auto range = rangeOf (processor, port);
    const auto value = double (held (portValue, range));
    auto* valley = asValley (parameter);

    // A plain parameter stores what its port speaks, so the held value is already the answer.
    if (valley == nullptr)
        return value;

    // The curve rises over the whole range: halve the positions around the
    // width until they meet (64 steps reach the last bit of a double).
    auto low = valley->minimum();
    auto high = valley->maximum();

    for (int step = 0; step < 64 && low < high; ++step)
    {
        const auto middle = low + (high - low) / 2.0;

        // Once low and high are neighbouring doubles, the middle rounds to one of them and the
        // search can get no closer.
        if (middle <= low || middle >= high)
            break;

        // A low that has moved lies below the wanted width and a high that has moved lies at or
        // above it. For ends 0 and 1 and a width reached at 0.3, 0.5 becomes high, then 0.25
        // becomes low.
        if (valley->widthAt (middle) < value)
            low = middle;
        else
            high = middle;
    }

    // The exact width may fall between the two remaining positions, so the nearer one wins, and
    // low on a tie.
    return std::abs (valley->widthAt (low) - value) <= std::abs (valley->widthAt (high) - value) ? low : high;
}
