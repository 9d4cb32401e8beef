// SPDX-License-Identifier: GPL-3.0-or-later

#include "VstBindings.h"

#include <array>
#include <cstddef>
#include <mutex>

namespace vst_entry
{
// Keeps a fixed table from effect records to their processors and host callbacks, searched without
// a lock. bind() and unbind() change it under bindingLock, while bindingOf() scans up to the
// high-water mark and serves processorOf() and hostOf().
JuceCallbacks juceCallbacks;

namespace
{
    // A fixed array never moves its slots, so the pointers bindingOf() returns stay valid while
    // others are bound.
    constexpr size_t maxBindings = 1024;
    std::array<Binding, maxBindings> bindings;
    std::atomic<size_t> bindingsUsed { 0 }; // high-water mark; release when raised, acquire in lookups
    std::mutex bindingLock;

    thread_local vst2::HostCallback hostBeingWrapped = nullptr;
}

void bind (const vst2::AEffect* effect, juce::AudioProcessor* processor, vst2::HostCallback host)
{
    const std::lock_guard<std::mutex> lock (bindingLock);

    // The lowest free slot is taken: with 0 to 2 used and 1 freed, the next effect gets 1 and the
    // mark stays at 3. With every slot taken, nothing is recorded.
    for (size_t i = 0; i < maxBindings; ++i)
    {
        auto& slot = bindings[i];

        if (slot.effect.load (std::memory_order_relaxed) == nullptr)
        {
            // unbind() leaves the block state as it was, so a reused slot must be reset before its
            // record is published.
            slot.processor.store (processor, std::memory_order_relaxed);
            slot.mains.store (Mains::neverSwitched, std::memory_order_relaxed);
            slot.declaredBlockSize.store (defaultBlockSize, std::memory_order_relaxed);
            slot.pieceSize.store (defaultBlockSize, std::memory_order_relaxed);
            slot.host.store (host, std::memory_order_relaxed);
            slot.effect.store (effect, std::memory_order_release);

            if (i >= bindingsUsed.load (std::memory_order_relaxed))
                bindingsUsed.store (i + 1, std::memory_order_release);

            return;
        }
    }
}

void unbind (const vst2::AEffect* effect)
{
    const std::lock_guard<std::mutex> lock (bindingLock);
    // Relaxed is enough, as the mark is raised only under this same lock.
    const auto used = bindingsUsed.load (std::memory_order_relaxed);

    for (size_t i = 0; i < used; ++i)
    {
        auto& slot = bindings[i];

        if (slot.effect.load (std::memory_order_relaxed) == effect)
        {
            slot.effect.store (nullptr, std::memory_order_release);
            slot.processor.store (nullptr, std::memory_order_relaxed);
            slot.host.store (nullptr, std::memory_order_relaxed);
        }
    }
}

Binding* bindingOf (const vst2::AEffect* effect) noexcept
{
    // Free slots hold no record; JUCE asks the host before its record exists.
    if (effect == nullptr)
        return nullptr;

    // The mark is never lowered, so freed slots below it are still visited, but their null record
    // matches no effect.
    const auto used = bindingsUsed.load (std::memory_order_acquire);

    for (size_t i = 0; i < used; ++i)
        if (bindings[i].effect.load (std::memory_order_acquire) == effect)
            return &bindings[i];

    return nullptr;
}

juce::AudioProcessor* processorOf (const vst2::AEffect* effect) noexcept
{
    const auto* binding = bindingOf (effect);
    return binding != nullptr ? binding->processor.load (std::memory_order_relaxed) : nullptr;
}

vst2::HostCallback hostOf (const vst2::AEffect* effect) noexcept
{
    const auto* binding = bindingOf (effect);
    // An unknown record gets this thread's wrapped host, which is null when none is set.
    return binding != nullptr ? binding->host.load (std::memory_order_relaxed) : hostBeingWrapped;
}

void setHostBeingWrapped (vst2::HostCallback host) noexcept
{
    hostBeingWrapped = host;
}
}
