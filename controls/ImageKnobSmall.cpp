// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/ImageKnobSmall.h"

namespace marovel
{

// Fixes the image name to "small_knob" and defers binding to its own constructor body, so no
// notification meets a half-built knob.
ImageKnobSmall::ImageKnobSmall (ConcurrentParameterSet& parameterSet,
                                const std::string& parameterName,
                                const ResourceCache* resources)
    : ImageKnob (parameterSet, parameterName, resources, "small_knob", DeferBinding {})
{
    bind();
}

ImageKnobSmall::~ImageKnobSmall()
{
    unbind();
}

} // namespace marovel
