// SPDX-License-Identifier: GPL-3.0-or-later

#include "PluginForms.h"

#include <stdexcept>

namespace formattests
{

namespace
{
    // Makes one hosting object reachable from tests that are handed no arguments: the constructor
    // publishes it through this pointer, the destructor clears it, and get() throws while it is
    // null. Loading goes through describe(), which insists on exactly one plug-in in the bundle,
    // then creates an instance from that description. Scan and load failures become exceptions
    // that name the form.
    PluginForms* current = nullptr;
}

PluginForms::PluginForms()
{
    current = this;
}

PluginForms::~PluginForms()
{
    current = nullptr;
}

PluginForms& PluginForms::get()
{
    if (current == nullptr)
        throw std::logic_error ("no PluginForms");

    return *current;
}

juce::PluginDescription PluginForms::describe (Form form)
{
    const auto found = host.findInBundle (form, juce::File (form == Form::vst3 ? BRISVANTOLUMEN_VST3_BUNDLE
                                                                               : BRISVANTOLUMEN_LV2_BUNDLE));

    if (found.size() != 1)
        throw std::runtime_error (std::string ("the host finds ") + std::to_string (found.size())
                                  + " plug-ins in the " + nameOf (form) + " form");

    return *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> PluginForms::load (Form form)
{
    juce::String error;
    auto instance = host.create (describe (form), sampleRate, blockSize, error);

    if (instance == nullptr)
        throw std::runtime_error (std::string ("the host cannot load the ") + nameOf (form) + " form: " + error.toStdString());

    return instance;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    // The first match in parameter order wins; 1024 is the length limit given to getName, so
    // ordinary names are compared uncut.
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;

    return nullptr;
}

} // namespace formattests
