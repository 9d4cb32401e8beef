#include "PluginEditor.h"

#include "BrisvantolumenAudioProcessor.h"
#include "Resources.h"

PluginEditor::PluginEditor (BrisvantolumenAudioProcessor* owner,
                            marovel::ConcurrentParameterSet& parameterSet,
                            marovel::ResourceCache* resourceCache)
    : juce::AudioProcessorEditor (owner),
      processor (*owner),
      parameters (parameterSet),
      resources (resourceCache)
{
    frequencyKnob = std::make_unique<marovel::ImageKnobLarge> (parameters, "Frequency", resources);
    addAndMakeVisible (*frequencyKnob);
    frequencyKnob->setName ("frequency knob");

    resonanceKnob = std::make_unique<marovel::ImageKnobSmall> (parameters, "Resonance", resources);
    addAndMakeVisible (*resonanceKnob);
    resonanceKnob->setName ("resonance knob");

    valleySizeKnob = std::make_unique<marovel::ImageKnobSmall> (parameters, "Valley Size", resources);
    addAndMakeVisible (*valleySizeKnob);
    valleySizeKnob->setName ("valley size knob");

    statusBar = std::make_unique<marovel::StatusBar> (parameters);
    addAndMakeVisible (*statusBar);
    statusBar->setName ("status bar");

    versionLabel = std::make_unique<marovel::ParameterLabel> (parameters, "Version");
    addAndMakeVisible (*versionLabel);
    versionLabel->setName ("version label");

    backgroundImage = juce::ImageCache::getFromMemory (Resources::background_png, Resources::background_pngSize);

    setSize (editorWidth, editorHeight);

    statusBar->subscribeToParameters();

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

PluginEditor::~PluginEditor()
{
    // The controls hold pointers into the cache, so they go first.
    frequencyKnob = nullptr;
    resonanceKnob = nullptr;
    valleySizeKnob = nullptr;
    statusBar = nullptr;
    versionLabel = nullptr;

    delete resources;
    resources = nullptr;
}

void PluginEditor::sliderValueChanged (juce::Slider*)
{
    processor.editorChangedParameter();
}

void PluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffffffff));
    g.setColour (juce::Colour (0xff000000));

    if (backgroundImage.isValid())
        g.drawImage (backgroundImage,
                     0, 0, editorWidth, editorHeight,
                     0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());
}

void PluginEditor::resized()
{
    if (frequencyKnob != nullptr)   frequencyKnob->setBounds (119, 11, 113, 113);
    if (resonanceKnob != nullptr)   resonanceKnob->setBounds (17, 33, 66, 66);
    if (valleySizeKnob != nullptr)  valleySizeKnob->setBounds (269, 33, 66, 66);
    if (statusBar != nullptr)       statusBar->setBounds (24, 155, 150, 30);
    if (versionLabel != nullptr)    versionLabel->setBounds (136, 169, 188, 16);
}
