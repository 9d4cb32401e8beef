// SPDX-License-Identifier: GPL-3.0-or-later

#include "PluginEditor.h"

#include "BrisvantolumenAudioProcessor.h"
#include "Resources.h"

#include "plugin-base/StateChunkText.h"
#include "plugin/dsp/ValleyParameter.h"

// Builds the fixed-size panel and carries the user's knob moves to the processor. The constructor
// makes the controls, sizes the panel, which places them through resized(), and then listens to
// the knobs. Each move passes through the slider callbacks, which turn the knob into a parameter
// index and wrap the change in a gesture; knobInGesture holds the one that is open. Scale or
// window changes above 100 % load the larger images once, and paint() picks a background by the
// actual pixel scale.
PluginEditor::PluginEditor (BrisvantolumenAudioProcessor* owner,
                            marovel::ConcurrentParameterSet& parameterSet,
                            marovel::ResourceCache* resourceCache)
    : juce::AudioProcessorEditor (owner),
      valleyProcessor (*owner),
      parameters (parameterSet),
      resources (resourceCache)
{
    frequencyKnob = std::make_unique<marovel::ImageKnobLarge> (parameters, owner->frequency->name(), resources);
    addAndMakeVisible (*frequencyKnob);
    frequencyKnob->setName ("frequency knob");

    resonanceKnob = std::make_unique<marovel::ImageKnobSmall> (parameters, owner->resonance->name(), resources);
    addAndMakeVisible (*resonanceKnob);
    resonanceKnob->setName ("resonance knob");

    valleySizeKnob = std::make_unique<marovel::ImageKnobSmall> (parameters, owner->valleySize->name(), resources);
    addAndMakeVisible (*valleySizeKnob);
    valleySizeKnob->setName ("valley size knob");

    statusBar = std::make_unique<marovel::StatusBar> (parameters);
    addAndMakeVisible (*statusBar);
    statusBar->setName ("status bar");

    versionLabel = std::make_unique<marovel::ParameterLabel> (parameters, marovel::StateChunkText::versionParameterName);
    addAndMakeVisible (*versionLabel);
    versionLabel->setName ("version label");

    // Looked up by the address of the data, so an image already published under that address is
    // shared; otherwise it is decoded here.
    backgroundImage = juce::ImageCache::getFromMemory (Resources::background_png, Resources::background_pngSize);

    // Calls resized() at once, so the controls must exist by now: made later, they would keep
    // empty bounds, as the size does not change again.
    setSize (editorWidth, editorHeight);

    statusBar->subscribeToParameters();

    // The casts give the braced list a single element type, which the differing knob classes would
    // not.
    for (auto* knob : { static_cast<marovel::ImageKnob*> (frequencyKnob.get()),
                        static_cast<marovel::ImageKnob*> (resonanceKnob.get()),
                        static_cast<marovel::ImageKnob*> (valleySizeKnob.get()) })
        knob->addListener (this);

    versionLabel->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain));
    versionLabel->setJustificationType (juce::Justification::centredRight);

    // JUCE's current default look draws label text white; the strip wants
    // the black that the default look used to give.
    versionLabel->setColour (juce::Label::textColourId, juce::Colour (0xff000000));
}

// An open gesture is ended while its knob still exists, because the index is read from the knob's
// parameter. The controls are reset by hand since members are otherwise destroyed only after this
// body, and so after the cache is deleted.
PluginEditor::~PluginEditor()
{
    // A host never hears a gesture begin that does not end.
    if (knobInGesture != nullptr)
        sliderDragEnded (knobInGesture);

    // The controls hold pointers into the cache, so they go first.
    frequencyKnob = nullptr;
    resonanceKnob = nullptr;
    valleySizeKnob = nullptr;
    statusBar = nullptr;
    versionLabel = nullptr;

    delete resources;
    resources = nullptr;
}

// Matches by the parameter's address, not its name. A slider that is no image knob, a knob without
// a parameter and a parameter outside the set all give -1, which callers treat as nothing to
// report.
int PluginEditor::parameterIndexOf (juce::Slider* slider) const
{
    const auto* knob = dynamic_cast<marovel::ImageKnob*> (slider);
    const auto* parameter = knob != nullptr ? knob->getParameter() : nullptr;

    for (size_t i = 0; parameter != nullptr && i < parameters.size(); ++i)
        if (parameters[int (i)] == parameter)
            return int (i);

    return -1;
}

void PluginEditor::sliderDragStarted (juce::Slider* slider)
{
    // At most one gesture is open: starting a second knob first ends the first one's.
    if (knobInGesture != nullptr)
        sliderDragEnded (knobInGesture);

    const auto index = parameterIndexOf (slider);

    if (index < 0)
        return;

    knobInGesture = slider;
    valleyProcessor.editorGestureBegan (index);
}

void PluginEditor::sliderValueChanged (juce::Slider* slider)
{
    const auto index = parameterIndexOf (slider);

    if (index < 0)
        return;

    // A change that came without a drag around it is a gesture of its own.
    const bool ownGesture = knobInGesture != slider;

    // If knob B is being dragged when knob A changes, this ends B's gesture and opens one for A.
    // B's next change then gets a gesture of its own, and B's final drag end is ignored.
    if (ownGesture)
        sliderDragStarted (slider);

    valleyProcessor.editorChangedParameter (index, (float) slider->getValue());

    if (ownGesture)
        sliderDragEnded (slider);
}

void PluginEditor::sliderDragEnded (juce::Slider* slider)
{
    // Drops an end whose beginning was never reported, or whose gesture another knob's start has
    // already closed.
    if (slider != knobInGesture)
        return;

    // Cleared before the processor is told, so a repeated end arriving during that call is
    // ignored.
    knobInGesture = nullptr;
    valleyProcessor.editorGestureEnded (parameterIndexOf (slider));
}

void PluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffffffff));
    g.setColour (juce::Colour (0xff000000));

    // The larger image is used only when it is loaded and the target really has more pixels: at a
    // scale of 1.5 it is drawn, back at 1.0 the plain one is.
    const auto& image = highResolutionBackground.isValid() && g.getInternalContext().getPhysicalPixelScaleFactor() > 1.0f
                            ? highResolutionBackground
                            : backgroundImage;

    // The whole source is fitted to the same 351 x 203 area, so either image size gives the same
    // layout.
    if (image.isValid())
        g.drawImage (image,
                     0, 0, editorWidth, editorHeight,
                     0, 0, image.getWidth(), image.getHeight());
}

void PluginEditor::resized()
{
    // A wrapper that rescales the editor carries its size over in rounded
    // screen pixels and can hand it back a pixel larger: the panel has one size.
    if (getWidth() != editorWidth || getHeight() != editorHeight)
    {
        // This runs resized() again with the right size, and that inner call does the layout; 352
        // x 203, for example, is corrected once and the recursion ends.
        setSize (editorWidth, editorHeight);
        return;
    }

    if (frequencyKnob != nullptr)
        frequencyKnob->setBounds (119, 11, 113, 113);
    if (resonanceKnob != nullptr)
        resonanceKnob->setBounds (17, 33, 66, 66);
    if (valleySizeKnob != nullptr)
        valleySizeKnob->setBounds (269, 33, 66, 66);
    if (statusBar != nullptr)
        statusBar->setBounds (24, 155, 150, 30);
    if (versionLabel != nullptr)
        versionLabel->setBounds (136, 169, 188, 16);
}

void PluginEditor::setScaleFactor (float newScale)
{
    // VST2 hosts know the editor as 351 x 203 and nothing else.
    if (valleyProcessor.wrapperType == juce::AudioProcessor::wrapperType_VST)
        newScale = 1.0f;

    // Checked after the VST2 override, so that form never loads the images from here. Once loaded
    // they stay, even if the scale drops again.
    if (newScale > 1.0f && Resources::highResolution().background_2x_png != nullptr && ! highResolutionBackground.isValid())
        useHighResolutionImages();

    juce::AudioProcessorEditor::setScaleFactor (newScale);
}

void PluginEditor::parentHierarchyChanged()
{
    // A window of its own on a desktop above 100 % has more pixels than a
    // host's scale factor tells; the VST2 module has no such images.
    auto* peer = getPeer();

    if (peer == nullptr || highResolutionBackground.isValid() || Resources::highResolution().background_2x_png == nullptr)
        return;

    // The two scales multiply: a 1.5 desktop with an unscaled editor gives 1.5 and loads the
    // images, while 2.0 with an editor shrunk to 0.5 gives 1.0 and does not.
    if (peer->getPlatformScaleFactor() * juce::Component::getApproximateScaleFactorForComponent (this) > 1.0)
        useHighResolutionImages();
}

void PluginEditor::useHighResolutionImages()
{
    // Must come first, so that the lookups below find the images already decoded.
    valleyProcessor.prepareHighResolutionImages();

    if (resources != nullptr)
    {
        addHighResolutionImages (*resources);
        // The 2 tells the knob how many image pixels make up one of its own; both small knobs
        // share one image.
        frequencyKnob->setHighResolutionImages (resources->get ("large_knob_2x"), 2);
        resonanceKnob->setHighResolutionImages (resources->get ("small_knob_2x"), 2);
        valleySizeKnob->setHighResolutionImages (resources->get ("small_knob_2x"), 2);
    }

    const auto images = Resources::highResolution();
    // A valid image here also marks the work as done: both callers test it before calling again.
    highResolutionBackground = juce::ImageCache::getFromMemory (images.background_2x_png, images.background_2x_pngSize);
}
