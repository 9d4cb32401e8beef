// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/PluginParameterComponent.h"

#include <atomic>
#include <thread>

namespace marovel
{

namespace
{
    // When a gate last let the message thread go, in steady-clock ticks.
    // relaxed: only a pacing hint; nothing else is ordered by it.
    std::atomic<std::chrono::steady_clock::rep> lastRelease { 0 };
} // namespace

bool MessageThreadGate::acquire()
{
    {
        std::unique_lock<std::mutex> guard (mutex);
        pending = true;
        interrupted = false;

        const auto resume = std::chrono::steady_clock::time_point (std::chrono::steady_clock::duration (lastRelease.load (std::memory_order_relaxed)))
                            + breathingSpace;

        if (interruption.wait_until (guard, resume, [this] { return interrupted; }))
        {
            pending = false;
            return false;
        }
    }

    for (;;)
    {
        const bool gained = lock.tryEnter();

        {
            const std::lock_guard<std::mutex> guard (mutex);

            // Gained means the message thread is parked in the lock, so nothing
            // on it can be destroying us, even if an interrupt came meanwhile.
            if (gained)
            {
                pending = false;
                return true;
            }

            // Once the message loop is shutting down no lock message can be
            // posted any more, so waiting would never end.
            auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

            if (interrupted || messageManager == nullptr || messageManager->hasStopMessageBeenSent())
            {
                pending = false;
                return false;
            }
        }

        // Spurious failure (the lock message could not be posted): try again
        // without spinning hot.
        std::this_thread::yield();
    }
}

void MessageThreadGate::release() noexcept
{
    lock.exit();
    lastRelease.store (std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

void MessageThreadGate::interrupt() noexcept
{
    {
        const std::lock_guard<std::mutex> guard (mutex);
        interrupted = true;

        if (pending)
            lock.abort();
    }

    interruption.notify_all();
}

//==============================================================================
PluginParameterComponent::PluginParameterComponent (ConcurrentParameterSet& parameterSet,
                                                    const std::string& parameterName,
                                                    const ResourceCache* resources,
                                                    const juce::String& imageName)
    : parameters (parameterSet)
{
    parameter = parameters[parameterName];

    if (parameter == nullptr)
    {
        juce::Logger::writeToLog ("Could not bind component to parameter: " + juce::String (parameterName));
        // The parameter stays null, and binding, setting a value and notifying the status observer
        // then do nothing.
        return;
    }

    if (resources != nullptr)
    {
        imageStates = resources->get (imageName);

        if (imageStates == nullptr)
            juce::Logger::writeToLog ("Could not find image resource for component: " + imageName);
    }
    else if (imageName.isNotEmpty())
    {
        juce::Logger::writeToLog ("Could not initialize component with NULL ResourceCache");
    }
}

PluginParameterComponent::~PluginParameterComponent()
{
    // A fallback only; by now the derived parts are gone, so derived destructors must already have
    // unbound.
    unbind();
}

bool PluginParameterComponent::wantsRealtimeNotification() const
{
    return false;
}

void PluginParameterComponent::setParameterValue (double normalizedValue)
{
    if (parameter != nullptr)
        parameters.setScaled (parameter, normalizedValue, this);
}

void PluginParameterComponent::setStatusObserver (ParameterObserver* observer)
{
    statusObserver = observer;
}

void PluginParameterComponent::notifyStatusObserver()
{
    if (statusObserver != nullptr && parameter != nullptr)
        statusObserver->parameterChanged (parameter);
}

void PluginParameterComponent::interruptPendingNotification() noexcept
{
    gate.interrupt();
}

void PluginParameterComponent::bind()
{
    if (bound || parameter == nullptr)
        return;

    parameter->addObserver (this);
    bound = true;
}

void PluginParameterComponent::unbind() noexcept
{
    if (! bound)
        return;

    bound = false;
    parameter->removeObserver (this);

    if (statusObserver != nullptr)
        parameter->removeObserver (statusObserver);
}

} // namespace marovel
