#include "parameters/StringParameter.h"

#include <cstring>

namespace marovel
{
    StringParameter::StringParameter (const std::string& name, const std::string& initialText)
        : DataParameter (name)
        , text (initialText)
    {
    }

    std::string StringParameter::displayText() const
    {
        const std::lock_guard<std::mutex> guard (textLock);
        return text;
    }

    void StringParameter::setData (const void* data, size_t size)
    {
        std::string newText;

        if (data != nullptr)
        {
            const auto* bytes = static_cast<const char*> (data);
            const auto* zero = static_cast<const char*> (std::memchr (bytes, 0, size));
            newText.assign (bytes, zero != nullptr ? static_cast<size_t> (zero - bytes) : size);
        }

        {
            const std::lock_guard<std::mutex> guard (textLock);
            text.swap (newText);
        }

        onValueChanged();
    }
}
