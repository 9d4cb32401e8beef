// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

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
    static const char* const indicator_light_on_png;
    static const int indicator_light_on_pngSize;
    static const char* const indicator_light_off_png;
    static const int indicator_light_off_pngSize;
    static const char* const push_button_grey_png;
    static const int push_button_grey_pngSize;
    static const char* const push_button_orange_png;
    static const int push_button_orange_pngSize;
    static const char* const slider_handle_png;
    static const int slider_handle_pngSize;
    static const char* const slider_track_png;
    static const int slider_track_pngSize;
    static const char* const toggle_button_normal_png;
    static const int toggle_button_normal_pngSize;
    static const char* const toggle_button_alternate_png;
    static const int toggle_button_alternate_pngSize;
    static const char* const large_knob_png;
    static const int large_knob_pngSize;
    static const char* const small_knob_png;
    static const int small_knob_pngSize;
    static const char* const background_png;
    static const int background_pngSize;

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
