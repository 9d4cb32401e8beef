#include "parameters/FloatParameter.h"

#include "parameters/FixedText.h"

namespace marovel
{
    FloatParameter::FloatParameter (const std::string& name, double minimum, double maximum, double defaultValue)
        : Parameter (name, minimum, maximum, defaultValue)
        , range (maximum - minimum)
    {
    }

    std::string FloatParameter::displayText() const
    {
        auto text = formatFixed (value(), precision());
        const auto& unitText = unit();

        if (! unitText.empty())
            text += " " + unitText;

        return text;
    }

    double FloatParameter::normalizedValue() const
    {
        return (value() - minimum()) / range;
    }

    void FloatParameter::setNormalizedValue (double normalized)
    {
        setValue (minimum() + normalized * range);
    }
}
