// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "controls/EllipsizedLabel.h"
#include "controls/PluginParameterComponent.h"

namespace marovel
{

/** An ellipsizing label that shows its parameter's display text; empty when
    the parameter does not exist.
*/
class ParameterLabel : public EllipsizedLabel,
                       public PluginParameterComponent
{
public:
    ParameterLabel (ConcurrentParameterSet& parameters, const std::string& parameterName);

    ~ParameterLabel() override;

    void parameterChanged (const Parameter* parameter) override;

private:
    JUCE_DECLARE_NON_COPYABLE (ParameterLabel)
};

} // namespace marovel
