// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "controls/PluginParameterComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace marovel
{

/** A rotary knob bound to a parameter that draws one frame of a film-strip
    image: square frames stacked top to bottom, chosen by the parameter's
    normalized value.
*/
class ImageKnob : public juce::Slider,
                  public PluginParameterComponent
{
public:
    ImageKnob (ConcurrentParameterSet& parameters,
               const std::string& parameterName,
               const ResourceCache* resources,
               const juce::String& imageName);

    ~ImageKnob() override;

    void paint (juce::Graphics& g) override;
    void valueChanged() override;
    void parameterChanged (const Parameter* parameter) override;

    /** The index of the frame that a normalized value shows, or -1 when the
        knob has no frames to draw.
    */
    int frameIndexFor (double normalizedValue) const noexcept;

    /** Gives the knob a strip of the same frames at pixelScale times the
        pixels, which it draws wherever it is shown enlarged on screen, so
        that the frames stay sharp; at 100 % it keeps drawing its own strip.
        Null, or a strip whose size does not match, takes it away again. The
        images stay owned by their cache, which must outlive the knob.
    */
    void setHighResolutionImages (const ResourceCache::ImageStates* states, int pixelScale);

protected:
    /** For derived knobs, which bind() at the end of their own constructor. */
    struct DeferBinding
    {};

    ImageKnob (ConcurrentParameterSet& parameters,
               const std::string& parameterName,
               const ResourceCache* resources,
               const juce::String& imageName,
               DeferBinding);

    juce::Rectangle<int> frameBounds;
    int frameSize = 0;
    double maxFrameIndex = -1.0;

private:
    const ResourceCache::ImageStates* highResolution = nullptr;
    int highResolutionScale = 1;

    JUCE_DECLARE_NON_COPYABLE (ImageKnob)
};

} // namespace marovel
