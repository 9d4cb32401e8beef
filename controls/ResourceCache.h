// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <juce_graphics/juce_graphics.h>

namespace marovel
{

/** Decoded control images, keyed by resource name.

    Each entry holds the images of one kind of control. Names are reduced to
    their ASCII letters and digits (makeSafeName), so "large_knob" and
    "largeknob" name the same entry. The cache is built, read and destroyed on
    the message thread and is not locked.
*/
class ResourceCache
{
public:
    /** The images of one resource; a slot the resource lacks holds a null image. */
    class ImageStates
    {
    public:
        ImageStates (juce::Image normal, juce::Image alternate, juce::Image background);
        virtual ~ImageStates();

        /** A knob's film strip, a button's or lamp's first face, a slider's handle. */
        juce::Image normal;
        /** A second face (button on, lamp dark). */
        juce::Image alternate;
        /** Drawn behind the control (a slider's track). */
        juce::Image background;
    };

    ResourceCache();

    /** Deletes the entries and lets JUCE's image cache drop what nothing uses any more. */
    virtual ~ResourceCache();

    /** Decodes the PNG blocks and stores them under the name, replacing (and
        deleting) an earlier entry of the same key. A null pointer or a size of
        0 stands for an image the resource does not have; a block that does not
        decode gives a null image.
    */
    virtual void add (juce::String name,
                      const void* normal, int normalSize,
                      const void* alternate, int alternateSize,
                      const void* background, int backgroundSize);

    /** The entry of that name, or null; owned by the cache. */
    virtual ImageStates* get (const juce::String& name) const;

    /** The same as get(). */
    virtual ImageStates* operator[] (const juce::String& name) const;

    /** The number of entries. */
    int size() const noexcept { return images.size(); }

private:
    static juce::String keyOf (const juce::String& name);

    juce::HashMap<juce::String, ImageStates*> images;

    JUCE_DECLARE_NON_COPYABLE (ResourceCache)
};

} // namespace marovel
