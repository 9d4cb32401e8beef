// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>

class BrisvantolumenAudioProcessor;

/** The LV2 form's ports: one control input per host-visible parameter, in
    the parameter's own units, then the stereo audio input and output.

    Control port firstControl + i is the processor's parameter i;
    their ranges, defaults, units and scales are read from the parameters, so
    the description and the entry layer say the same. Valley Size's port
    speaks the valley width in Hz, as the parameter's value() and text do,
    and is turned back into the position that the parameter stores.
*/
class Lv2Ports
{
public:
    // The audio ports keep the indexes of the form that JUCE's client built.
    enum : uint32_t
    {
        audioIn1,
        audioIn2,
        audioOut1,
        audioOut2,
        firstControl,
        count = firstControl + 3
    };

    static constexpr uint32_t numControls = count - firstControl;

    struct Range
    {
        float minimum, maximum, defaultValue;
    };

    /** A control's range and default, in its port's units. Controls are
        numbered from 0 (port firstControl) here and below.
    */
    static Range rangeOf (const BrisvantolumenAudioProcessor& processor, uint32_t port);

    /** Whether a control port is in Hz (and so shown on a log scale where its range allows). */
    static bool isInHertz (const BrisvantolumenAudioProcessor& processor, uint32_t port);
    static bool isLogarithmic (const BrisvantolumenAudioProcessor& processor, uint32_t port);

    /** The value a control port shows for the parameter's current value,
        held to the port's range. Any thread; no allocation.
    */
    static float portValueOf (const BrisvantolumenAudioProcessor& processor, uint32_t port) noexcept;

    /** The value a control port shows for a normalized value (what the
        editor reports before a block has applied it), held to the port's
        range. Any thread; no allocation.
    */
    static float portValueOfNormalized (const BrisvantolumenAudioProcessor& processor, uint32_t port, float normalized) noexcept;

    /** A port value as the parameter's own value (what setValue() takes),
        held to the port's range first. Any thread; no allocation; bounded.
    */
    static double ownValueOf (const BrisvantolumenAudioProcessor& processor, uint32_t port, float portValue) noexcept;
};
