// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/ImageKnob.h"

#include <cmath>

namespace marovel
{

// Shows a 0 to 1 slider value as one square of a vertical strip and keeps it in step with a
// parameter. A drag arrives in valueChanged(), which forwards it to the parameter set; a change
// from the set arrives in parameterChanged(), which moves the slider silently, so it is not sent
// back. paint() turns the value into a frame index and cuts that frame from the normal or the
// high-resolution strip. This constructor binds only after the delegated one has finished.
ImageKnob::ImageKnob (ConcurrentParameterSet& parameterSet,
                      const std::string& parameterName,
                      const ResourceCache* resources,
                      const juce::String& imageName)
    : ImageKnob (parameterSet, parameterName, resources, imageName, DeferBinding {})
{
    bind();
}

// Leaves the knob unbound; the calling constructor must bind() once its own object is complete.
ImageKnob::ImageKnob (ConcurrentParameterSet& parameterSet,
                      const std::string& parameterName,
                      const ResourceCache* resources,
                      const juce::String& imageName,
                      DeferBinding)
    : juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox),
      PluginParameterComponent (parameterSet, parameterName, resources, imageName)
{
    // Without a usable strip the knob keeps maxFrameIndex below 0 and draws nothing.
    if (imageStates != nullptr && imageStates->normal.isValid())
    {
        frameSize = imageStates->normal.getWidth();

        // A strip 64 wide and 4096 high has 64 frames, so the last index is 63. Integer division
        // drops a partial frame, and a strip lower than it is wide gives -1, meaning no frames.
        if (frameSize > 0)
            maxFrameIndex = (double) (imageStates->normal.getHeight() / frameSize - 1);
    }

    frameBounds = { 0, 0, frameSize, frameSize };

    setRange (0.0, 1.0, 0.0);

    if (parameter != nullptr)
        setValue (parameter->normalizedValue(), juce::dontSendNotification);
}

ImageKnob::~ImageKnob()
{
    unbind();
}

int ImageKnob::frameIndexFor (double normalizedValue) const noexcept
{
    if (maxFrameIndex < 0.0)
        return -1;

    // NaN and values outside 0 ... 1 land on the end frames.
    const auto position = normalizedValue * maxFrameIndex;

    // Written as a negated test because every comparison with NaN is false, which sends NaN to
    // frame 0 as well.
    if (! (position > 0.0))
        return 0;

    // With a last index of 63, 0.5 gives 31.5 and so frame 31; the last frame appears only at 1.0
    // or above.
    return (int) std::min (std::trunc (position), maxFrameIndex);
}

void ImageKnob::paint (juce::Graphics& g)
{
    if (isMouseOver (false) && ! isMouseButtonDown())
        notifyStatusObserver();

    const auto index = frameIndexFor (getValue());

    if (index < 0)
        return;

    frameBounds.setY (index * frameSize);

    if (highResolution != nullptr && g.getInternalContext().getPhysicalPixelScaleFactor() > 1.0f)
    {
        // Drawn back down to the frame's size; at 200 % that is pixel for pixel.
        const auto scale = highResolutionScale;
        g.drawImageTransformed (highResolution->normal.getClippedImage (frameBounds * scale),
                                juce::AffineTransform::scale (1.0f / (float) scale));
        return;
    }

    g.drawImageTransformed (imageStates->normal.getClippedImage (frameBounds), juce::AffineTransform());
}

void ImageKnob::setHighResolutionImages (const ResourceCache::ImageStates* states, int pixelScale)
{
    // For 64 frames of 64 pixels at scale 2, the strip must be 128 wide and at least 8192 high.
    const auto fits = states != nullptr && pixelScale > 1 && maxFrameIndex >= 0.0
                      && states->normal.getWidth() == frameSize * pixelScale
                      && states->normal.getHeight() >= (int) (maxFrameIndex + 1.0) * frameSize * pixelScale;

    highResolution = fits ? states : nullptr;
    highResolutionScale = fits ? pixelScale : 1;
    repaint();
}

void ImageKnob::valueChanged()
{
    setParameterValue (getValue());
}

void ImageKnob::parameterChanged (const Parameter* changed)
{
    runOnMessageThread ([this, changed] {
        setValue (changed->normalizedValue(), juce::dontSendNotification);
    });
}

} // namespace marovel
