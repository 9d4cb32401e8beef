// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/ImageKnobLarge.h"

namespace marovel
{

// Fixes the image name to "large_knob" and defers binding to its own constructor body, so no
// notification meets a half-built knob.
ImageKnobLarge::ImageKnobLarge (ConcurrentParameterSet& parameterSet,
                                const std::string& parameterName,
                                const ResourceCache* resources)
    : ImageKnob (parameterSet, parameterName, resources, "large_knob", DeferBinding {})
{
    bind();
}

ImageKnobLarge::~ImageKnobLarge()
{
    unbind();
}

} // namespace marovel
