// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "parameters/DataParameter.h"

#include <vector>

namespace marovel
{
/** Holds a block of bytes.

        blobData() points into the parameter's own storage, which setData()
        replaces: read it on the thread that applies changes, or while no change
        can be applied.
    */
class BlobParameter : public DataParameter
{
public:
    explicit BlobParameter (const std::string& name);

    /** The byte count, e.g. "12 bytes". */
    std::string displayText() const override;

    /** Copies size bytes (zero bytes included); null data gives an empty block. */
    void setData (const void* data, size_t size) override;

    virtual const void* blobData() const;
    virtual int blobSize() const;

private:
    std::vector<unsigned char> bytes;
};
}
