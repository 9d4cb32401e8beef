// SPDX-License-Identifier: GPL-3.0-or-later

#include "VstBlockSlicing.h"

#include "VstBindings.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vst_entry
{
namespace
{
    // The block sizes JUCE's wrapper is told: a host's 0 or a huge size would
    // leave its scratch buffers empty or impossible to allocate.
    constexpr int minimumBlockSize = 1;
    // The clamp in setBlockSize turns a host's 0 into 1 and 100000 into 65536.
    constexpr int maximumBlockSize = 1 << 16;

    // More channels than this are handed to JUCE in one piece, whatever the length.
    constexpr int maxPiecedChannels = 16;

    /** A suspended effect is a wire: each output gets its input, or silence. */
    template <typename Sample>
    void passThrough (const vst2::AEffect& effect, Sample** inputs, Sample** outputs, int numSamples) noexcept
    {
        if (outputs == nullptr)
            return;

        for (int i = 0; i < effect.numOutputs; ++i)
        {
            auto* out = outputs[i];
            // An output with no input of the same index, as in a mono-in, stereo-out effect, gets
            // null here and is filled with silence below.
            const auto* in = inputs != nullptr && i < effect.numInputs ? inputs[i] : nullptr;

            // When the host processes in place, the output already holds its input.
            if (out == nullptr || out == in)
                continue;

            // memmove, because a host's input and output buffers may partly overlap.
            if (in != nullptr)
                std::memmove (out, in, (size_t) numSamples * sizeof (Sample));
            else
                std::fill (out, out + numSamples, Sample (0));
        }
    }

    /** Hands JUCE's wrapper the block in pieces no longer than it was prepared for. */
    template <typename Sample, typename Processor>
    void processInPieces (vst2::AEffect* effect, Sample** inputs, Sample** outputs, int numSamples, Processor juce) noexcept
    {
        // A null callback leaves the output buffers untouched.
        if (effect == nullptr || numSamples <= 0 || juce == nullptr)
            return;

        auto* binding = bindingOf (effect);

        // The function is noexcept, so an exception leaving it would terminate the host's process.
        // A throw instead drops the rest of the block.
        try
        {
            // With no binding there is neither a running state nor a piece size to go by, so the
            // block goes on whole.
            if (binding == nullptr)
            {
                juce (effect, inputs, outputs, numSamples);
                return;
            }

            // The acquire pairs with the release store in mainsChanged: whoever sees running also
            // sees the piece size stored before it.
            if (binding->mains.load (std::memory_order_acquire) == Mains::suspended
                || inputs == nullptr || outputs == nullptr)
            {
                passThrough (*effect, inputs, outputs, numSamples);
                return;
            }

            const auto piece = binding->pieceSize.load (std::memory_order_relaxed);

            if (numSamples <= piece || effect->numInputs > maxPiecedChannels || effect->numOutputs > maxPiecedChannels)
            {
                juce (effect, inputs, outputs, numSamples);
                return;
            }

            std::array<Sample*, maxPiecedChannels> in {}, out {};

            // With a piece of 512, a block of 1200 goes out as 512, 512 and 176 frames. The piece
            // must be above zero or the loop would never end; setBlockSize stores at least 1.
            for (int start = 0; start < numSamples; start += piece)
            {
                // A null channel must stay null: adding the offset would turn it into a bad
                // address that no longer looks missing.
                for (int i = 0; i < effect->numInputs; ++i)
                    in[(size_t) i] = inputs[i] != nullptr ? inputs[i] + start : nullptr;

                for (int i = 0; i < effect->numOutputs; ++i)
                    out[(size_t) i] = outputs[i] != nullptr ? outputs[i] + start : nullptr;

                juce (effect, in.data(), out.data(), std::min (piece, numSamples - start));
            }
        }
        catch (...)
        {
        }
    }
}

intptr_t setBlockSize (vst2::AEffect* effect, intptr_t value)
{
    // Clamped before narrowing, since a 64-bit value cut down to int first could come out as any
    // size.
    const auto size = (int) std::clamp<intptr_t> (value, minimumBlockSize, maximumBlockSize);
    const auto result = forward (effect, vst2::effSetBlockSize, 0, size, nullptr, 0.0f);

    if (auto* binding = bindingOf (effect))
    {
        // Kept apart from the piece size: going from 512 to 1024 while running declares 1024 but
        // leaves pieces at 512 until the next resume. A drop to 256 applies to both at once.
        binding->declaredBlockSize.store (size, std::memory_order_relaxed);

        // While running, scratch buffers made before this call may be smaller than the new size.
        if (binding->mains.load (std::memory_order_relaxed) == Mains::running)
            binding->pieceSize.store (std::min (size, binding->pieceSize.load (std::memory_order_relaxed)), std::memory_order_relaxed);
        else
            binding->pieceSize.store (size, std::memory_order_relaxed);
    }

    return result;
}

intptr_t mainsChanged (vst2::AEffect* effect, int32_t index, intptr_t value, void* ptr, float opt)
{
    auto* binding = bindingOf (effect);

    if (value == 0)
    {
        if (binding != nullptr)
            binding->mains.store (Mains::suspended, std::memory_order_release);

        return forward (effect, vst2::effMainsChanged, index, value, ptr, opt);
    }

    // JUCE resumes first, while processing still sees the effect as suspended and passes audio
    // through.
    const auto result = forward (effect, vst2::effMainsChanged, index, value, ptr, opt);

    if (binding != nullptr)
    {
        // The size has to be stored before the running state, whose release store publishes it.
        binding->pieceSize.store (binding->declaredBlockSize.load (std::memory_order_relaxed), std::memory_order_relaxed);
        binding->mains.store (Mains::running, std::memory_order_release);
    }

    return result;
}

void processCallback (vst2::AEffect* effect, float** inputs, float** outputs, int32_t numSamples)
{
    processInPieces (effect, inputs, outputs, numSamples, juceCallbacks.process.load (std::memory_order_relaxed));
}

void processDoubleCallback (vst2::AEffect* effect, double** inputs, double** outputs, int32_t numSamples)
{
    processInPieces (effect, inputs, outputs, numSamples, juceCallbacks.processDouble.load (std::memory_order_relaxed));
}
}
