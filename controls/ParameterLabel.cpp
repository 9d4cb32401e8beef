// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/ParameterLabel.h"

namespace marovel
{

// Shows a parameter's display text, set once here and refreshed under the message-thread lock when
// the parameter changes. The first text is set before bind(), so no notification can overlap it.
ParameterLabel::ParameterLabel (ConcurrentParameterSet& parameterSet, const std::string& parameterName)
    : PluginParameterComponent (parameterSet, parameterName, nullptr, juce::String())
{
    setText (parameter != nullptr ? juce::String (parameter->displayText()) : juce::String());
    bind();
}

ParameterLabel::~ParameterLabel()
{
    unbind();
}

void ParameterLabel::parameterChanged (const Parameter* changed)
{
    runOnMessageThread ([this, changed] {
        setText (juce::String (changed->displayText()));
    });
}

} // namespace marovel
