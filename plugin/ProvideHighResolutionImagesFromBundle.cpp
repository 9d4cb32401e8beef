// SPDX-License-Identifier: GPL-3.0-or-later

// Compiled into the Windows VST3 module instead of ProvideHighResolutionImages.cpp:
// there the images at twice the pixels would make the DLL too large, so they
// ship as files in the bundle's Contents/Resources, next to the folder that
// holds the module. They are read once, the first time an editor is shown
// above 100 % (message thread), and kept until the module unloads. Without
// all three files the module has no such images, and an enlarged editor
// draws its own images scaled. A damaged file is refused here, before any
// decoder sees it: JUCE's PNG loader, built against the system's libpng,
// jumps into a finished stack frame on libpng's errors, which on Windows
// ends the host.

#include "plugin/Resources.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstring>

namespace
{
// Far above the largest of the images: a file this big is not one of them.
constexpr juce::int64 largestImage = 16 * 1024 * 1024;

juce::uint32 bigEndian (const juce::uint8* p) noexcept
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
}

juce::uint32 crc32 (const juce::uint8* data, size_t size) noexcept
{
    static const auto table = [] {
        std::array<juce::uint32, 256> t {};

        for (juce::uint32 n = 0; n < 256; ++n)
        {
            auto c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }

        return t;
    }();

    juce::uint32 c = 0xffffffffu;
    for (size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xff] ^ (c >> 8);

    return c ^ 0xffffffffu;
}

// The PNG signature, then whole chunks, each with its CRC, up to IEND at the
// very end: what a cut or altered file fails.
bool isIntactPng (const juce::MemoryBlock& file) noexcept
{
    constexpr juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    const auto* bytes = static_cast<const juce::uint8*> (file.getData());
    const auto size = file.getSize();

    if (size < sizeof (signature) || std::memcmp (bytes, signature, sizeof (signature)) != 0)
        return false;

    for (size_t position = sizeof (signature); position + 12 <= size;)
    {
        const auto length = (size_t) bigEndian (bytes + position);

        if (length > size - position - 12 || crc32 (bytes + position + 4, length + 4) != bigEndian (bytes + position + 8 + length))
            return false;

        position += length + 12;

        if (std::memcmp (bytes + position - length - 8, "IEND", 4) == 0)
            return position == size;
    }

    return false;
}

class BundleImages
{
public:
    BundleImages()
    {
        // In a DLL JUCE gives the module's own path here, not the host's:
        // <bundle>/Contents/x86_64-win/Brisvantolumen.vst3.
        const auto resources = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                   .getParentDirectory()
                                   .getSiblingFile ("Resources");

        for (size_t i = 0; i < data.size(); ++i)
        {
            const auto file = resources.getChildFile (names[i]);

            if (! file.existsAsFile() || file.getSize() <= 0 || file.getSize() > largestImage || ! file.loadFileAsData (data[i])
                || ! isIntactPng (data[i]))
            {
                data = {};
                return;
            }
        }

        complete = true;
    }

    Resources::HighResolution images() const noexcept
    {
        if (! complete)
            return {};

        return { static_cast<const char*> (data[0].getData()), (int) data[0].getSize(),
                 static_cast<const char*> (data[1].getData()), (int) data[1].getSize(),
                 static_cast<const char*> (data[2].getData()), (int) data[2].getSize() };
    }

private:
    static constexpr std::array<const char*, 3> names { "large_knob_2x.png", "small_knob_2x.png", "background_2x.png" };

    std::array<juce::MemoryBlock, 3> data;
    bool complete = false;

    JUCE_DECLARE_NON_COPYABLE (BundleImages)
};

Resources::HighResolution highResolutionImages()
{
    static const BundleImages bundle;
    return bundle.images();
}

[[maybe_unused]] const bool provided = (Resources::provideHighResolution (highResolutionImages), true);
}
