// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "controls/ImageKnobLarge.h"
#include "controls/ImageKnobSmall.h"
#include "controls/ParameterLabel.h"
#include "controls/ResourceCache.h"
#include "controls/StatusBar.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class BrisvantolumenAudioProcessor;

/** The plug-in's editor: a 351 x 203 panel with the background, the three
    knobs, the status bar and the version label.

    Hosts that enlarge their plug-ins' editors (VST3 content scaling, the LV2
    UI's scale factor) scale the whole panel, as does a desktop scaled above
    100 % (the standalone app's window); above 100 % it draws from images at
    twice the pixels, decoded the first time one is needed. The VST2 form
    stays at 351 x 203.
*/
class PluginEditor : public juce::AudioProcessorEditor,
                     private juce::Slider::Listener
{
public:
    /** Takes ownership of resources, which must have been made by
        createResourceCache().
    */
    PluginEditor (BrisvantolumenAudioProcessor* owner,
                  marovel::ConcurrentParameterSet& parameters,
                  marovel::ResourceCache* resources);

    ~PluginEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void setScaleFactor (float newScale) override;
    void parentHierarchyChanged() override;

    static constexpr int editorWidth = 351;
    static constexpr int editorHeight = 203;

private:
    // Called for the user's own moves only: a knob follows other changes
    // without notification. Each move reaches the host within a gesture.
    void sliderDragStarted (juce::Slider* slider) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;

    /** The host's index of a knob's parameter, or -1. */
    int parameterIndexOf (juce::Slider* slider) const;

    // The knob whose gesture the host has heard begin, or null.
    juce::Slider* knobInGesture = nullptr;

    BrisvantolumenAudioProcessor& valleyProcessor;
    marovel::ConcurrentParameterSet& parameters;
    marovel::ResourceCache* resources = nullptr;

    std::unique_ptr<marovel::ImageKnobLarge> frequencyKnob;
    std::unique_ptr<marovel::ImageKnobSmall> resonanceKnob;
    std::unique_ptr<marovel::ImageKnobSmall> valleySizeKnob;
    std::unique_ptr<marovel::StatusBar> statusBar;
    std::unique_ptr<marovel::ParameterLabel> versionLabel;

    juce::Image backgroundImage;
    juce::Image highResolutionBackground;

    void useHighResolutionImages();

    JUCE_DECLARE_NON_COPYABLE (PluginEditor)
};
