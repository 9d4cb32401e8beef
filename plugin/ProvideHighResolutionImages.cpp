// SPDX-License-Identifier: GPL-3.0-or-later

// Compiled into each module that scales its editor (and each test of the
// enlarged editor), through brisvantolumen_high_resolution_images: hands the
// images at twice the pixels to the shared code as the module is loaded.

#include "plugin/Resources.h"

#include "BrisvantolumenHighResolutionData.h"

namespace
{
Resources::HighResolution highResolutionImages()
{
    return { BrisvantolumenHighResolutionData::large_knob_2x_png, BrisvantolumenHighResolutionData::large_knob_2x_pngSize,
             BrisvantolumenHighResolutionData::small_knob_2x_png, BrisvantolumenHighResolutionData::small_knob_2x_pngSize,
             BrisvantolumenHighResolutionData::background_2x_png, BrisvantolumenHighResolutionData::background_2x_pngSize };
}

[[maybe_unused]] const bool provided = (Resources::provideHighResolution (highResolutionImages), true);
}
