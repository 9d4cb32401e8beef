// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "parameters/DataParameter.h"

#include <memory>

namespace marovel
{
/** Holds a text. The text may be read from any thread while another replaces it. */
class StringParameter : public DataParameter
{
public:
    StringParameter (const std::string& name, const std::string& text);

    std::string displayText() const override;

    /** The text becomes the bytes up to the first zero byte or up to size bytes,
            whichever comes first; null data gives the empty text.
        */
    void setData (const void* data, size_t size) override;

private:
    // Readers copy the pointer, not the text, under the lock, so a writer on
    // the audio thread never waits for a reader's allocation.
    mutable std::mutex textLock; // held only to copy or swap the pointer
    std::shared_ptr<const std::string> text;
};
}
