// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/StringParameter.h"

#include <cstring>

namespace marovel
{
// Keeps the text as an immutable string behind a shared pointer. setData() builds the new string
// before it locks, swaps it in and then calls onValueChanged(); displayText() takes its own
// reference under the same lock and copies the characters after releasing it.
StringParameter::StringParameter (const std::string& name, const std::string& initialText)
    : DataParameter (name), text (std::make_shared<const std::string> (initialText))
{
}

std::string StringParameter::displayText() const
{
    std::shared_ptr<const std::string> current;

    {
        const std::lock_guard<std::mutex> guard (textLock);
        current = text;
    }

    return *current;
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

    auto replacement = std::make_shared<const std::string> (std::move (newText));

    {
        const std::lock_guard<std::mutex> guard (textLock);
        text.swap (replacement); // the old text is freed with replacement, outside the lock
    }

    // Runs with textLock released, so code reached from here can call displayText(), which takes
    // that lock itself.
    onValueChanged();
}
}
