// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "controls/ImageKnob.h"

namespace marovel
{

/** An ImageKnob drawing the "large_knob" strip. */
class ImageKnobLarge : public ImageKnob
{
public:
    ImageKnobLarge (ConcurrentParameterSet& parameters,
                    const std::string& parameterName,
                    const ResourceCache* resources);

    ~ImageKnobLarge() override;

private:
    JUCE_DECLARE_NON_COPYABLE (ImageKnobLarge)
};

} // namespace marovel
