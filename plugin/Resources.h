// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "BrisvantolumenImageList.h"

#include <array>

namespace marovel
{
class ResourceCache;
}

/** The plug-in's compiled-in PNG images: the control images and the editor
    background. A holder of data; never instantiated.
*/
class Resources
{
public:
#define BRISVANTOLUMEN_DECLARE_IMAGE(name) \
 static const char* const name##_png;      \
 static const int name##_pngSize;

    BRISVANTOLUMEN_FOR_EACH_IMAGE (BRISVANTOLUMEN_DECLARE_IMAGE)

#undef BRISVANTOLUMEN_DECLARE_IMAGE

    /** One compiled-in image: its file's name stem, its data and their size. */
    struct Embedded
    {
        const char* name;
        const char* data;
        int size;
    };

#define BRISVANTOLUMEN_COUNT_IMAGE(name) +1
    static constexpr int numImages = 0 BRISVANTOLUMEN_FOR_EACH_IMAGE (BRISVANTOLUMEN_COUNT_IMAGE);
#undef BRISVANTOLUMEN_COUNT_IMAGE

    /** Every image above, in the order resources/ lists them. Not for static
        initialisers (see Resources.cpp).
    */
    static const std::array<Embedded, numImages>& all() noexcept;

    /** The editor's images at twice the pixels: the same pictures, for
        editors shown above 100 %. Only the modules that scale their editor
        link them; elsewhere every pointer is null and every size 0.
    */
    struct HighResolution
    {
        const char* large_knob_2x_png = nullptr;
        int large_knob_2x_pngSize = 0;
        const char* small_knob_2x_png = nullptr;
        int small_knob_2x_pngSize = 0;
        const char* background_2x_png = nullptr;
        int background_2x_pngSize = 0;
    };

    /** This module's images at twice the pixels, if it links them. */
    static HighResolution highResolution() noexcept;

    /** Hands the images at twice the pixels to the shared code: called by a
        static initialiser of the module that links them, with a function
        that gives them (target brisvantolumen_high_resolution_images).
    */
    static void provideHighResolution (HighResolution (*provider)()) noexcept;

    Resources() = delete;
};

/** A new cache holding the control kit's six standard entries; the caller owns it. */
marovel::ResourceCache* createResourceCache();

/** Adds the knob strips at twice the pixels to a cache made by
    createResourceCache(), as "large_knob_2x" and "small_knob_2x".
*/
void addHighResolutionImages (marovel::ResourceCache& cache);
