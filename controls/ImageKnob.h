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

protected:
    /** For derived knobs, which bind() at the end of their own constructor. */
    struct DeferBinding {};

    ImageKnob (ConcurrentParameterSet& parameters,
               const std::string& parameterName,
               const ResourceCache* resources,
               const juce::String& imageName,
               DeferBinding);

    juce::Rectangle<int> frameBounds;
    int frameSize = 0;
    double maxFrameIndex = -1.0;

private:
    JUCE_DECLARE_NON_COPYABLE (ImageKnob)
};

} // namespace marovel
