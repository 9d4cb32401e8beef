// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "controls/ImageKnob.h"

namespace marovel
{

/** An ImageKnob drawing the "small_knob" strip. */
class ImageKnobSmall : public ImageKnob
{
public:
    ImageKnobSmall (ConcurrentParameterSet& parameters,
                    const std::string& parameterName,
                    const ResourceCache* resources);

    ~ImageKnobSmall() override;

private:
    JUCE_DECLARE_NON_COPYABLE (ImageKnobSmall)
};

} // namespace marovel
