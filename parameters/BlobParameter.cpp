// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/BlobParameter.h"

#include <algorithm>
#include <climits>

namespace marovel
{
// Keeps its own copy of a byte block, replaced whole by each setData() before onValueChanged()
// runs.
BlobParameter::BlobParameter (const std::string& name)
    : DataParameter (name)
{
}

std::string BlobParameter::displayText() const
{
    return std::to_string (blobSize()) + " bytes";
}

void BlobParameter::setData (const void* data, size_t size)
{
    if (data == nullptr)
    {
        bytes.clear();
    }
    else
    {
        const auto* first = static_cast<const unsigned char*> (data);
        // The source must not lie inside bytes itself, which assign() forbids.
        bytes.assign (first, first + size);
    }

    onValueChanged();
}

const void* BlobParameter::blobData() const
{
    return bytes.data();
}

int BlobParameter::blobSize() const
{
    // Capped before narrowing: a block of 3000000000 bytes reports 2147483647, not a negative
    // count.
    return static_cast<int> (std::min (bytes.size(), static_cast<size_t> (INT_MAX)));
}
}
