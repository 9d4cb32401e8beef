// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "controls/ResourceCache.h"
#include "parameters/ConcurrentParameterSet.h"
#include "parameters/InterruptibleObserver.h"
#include "parameters/ParameterObserver.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace marovel
{

/*  Threading of the bound controls

    Controls live on the message thread, but the parameter set's dispatcher
    thread tells them of changes. Each notification therefore takes the
    message-manager lock for the whole update.

    The danger is destruction: the message thread may destroy a control
    while the dispatcher is about to call it, or is already waiting for the
    message-manager lock inside it. Removing the observer waits until no call
    to it is in flight, and the in-flight call waits for the message thread:
    a deadlock. So the wait inside removeObserver keeps calling
    interruptPendingNotification(), which aborts the lock that the pending
    notification is waiting for. The aborted notification returns without
    touching the control, removeObserver returns, and the control goes.

    MessageThreadGate owns the one lock that its notifications wait for, for
    as long as the control lives. Its mutex only guards the pending flag and
    the interrupted flag, so an abort only hits a wait in progress. The lock
    is a member rather than a local because JUCE's message thread signals it
    after marking it gained: a waiter that saw the mark early could already
    have left a local lock's scope while that signal still ran. Once the lock
    has been gained the message thread is parked, so nobody on it can be
    destroying the control and the update may run.

    The message thread must also get back to its own loop between two
    notifications. JUCE's Linux message loop runs every message queued by
    the time it finishes one, and the dispatcher queues its next lock
    request as soon as it lets the message thread go; with changes coming
    without pause (a host thread setting parameters while no blocks come)
    the message thread never returned to paint or take input, for seconds at
    a time. So a gate asked for within breathingSpace of the last release of
    any gate first waits out the rest of it (interruptibly): at most about a
    thousand lock handovers a second, each carrying the latest value.

    For the same reason a control joins its parameter's observers only at
    the end of its most-derived constructor (bind()) and leaves them at the
    start of its most-derived destructor (unbind()): the dispatcher never
    makes a virtual call into a half-built or half-destroyed object.
*/

/** Runs work on behalf of another thread while holding the message-manager
    lock, in a way that a concurrent interrupt() can abort.
*/
class MessageThreadGate
{
public:
    MessageThreadGate() = default;

    /** Calls work() while the message thread is locked. On the message
        thread itself it runs at once. Returns false, without calling work(),
        when interrupt() aborted the wait or no message manager exists.
    */
    template <typename Work>
    bool runLocked (Work&& work)
    {
        if (! acquire())
            return false;

        // Lets the message thread go however work() ends.
        const struct Release
        {
            MessageThreadGate& gate;
            ~Release() { gate.release(); }
        } release { *this };

        work();
        return true;
    }

    /** Aborts the wait of a runLocked() call in progress. */
    void interrupt() noexcept;

    /** How long after any gate let the message thread go the next one waits
        before asking for it again.
    */
    static constexpr std::chrono::milliseconds breathingSpace { 1 };

private:
    bool acquire();
    void release() noexcept;

    juce::MessageManager::Lock lock;
    std::mutex mutex;
    std::condition_variable interruption;
    bool pending = false;
    bool interrupted = false;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadGate)
};

//==============================================================================
/** The base of every control that is bound to a parameter by name.

    It registers the control as an observer of its parameter, fetches its
    images from a ResourceCache, forwards the control's own changes to the
    set and passes its parameter on to a status observer.
*/
class PluginParameterComponent : public ParameterObserver,
                                 public InterruptibleObserver
{
public:
    PluginParameterComponent (ConcurrentParameterSet& parameters,
                              const std::string& parameterName,
                              const ResourceCache* resources,
                              const juce::String& imageName);

    ~PluginParameterComponent() override;

    /** Bound controls are told on the dispatcher thread only. */
    bool wantsRealtimeNotification() const override;

    void parameterChanged (const Parameter* parameter) override = 0;

    /** Schedules a normalized value for the bound parameter, with this
        control as sender.
    */
    virtual void setParameterValue (double normalizedValue);

    /** Sets the observer that hears of this control's parameter. */
    virtual void setStatusObserver (ParameterObserver* observer);

    /** Tells the status observer, on the calling thread. */
    virtual void notifyStatusObserver();

    void interruptPendingNotification() noexcept override;

    /** The bound parameter, or null when the name was not found. */
    Parameter* getParameter() const noexcept { return parameter; }

    /** The control's images, or null. */
    ResourceCache::ImageStates* getImageStates() const noexcept { return imageStates; }

    ParameterObserver* getStatusObserver() const noexcept { return statusObserver; }

protected:
    /** Joins the parameter's observers. Idempotent; every most-derived
        constructor calls it last.
    */
    void bind();

    /** Leaves the parameter's observers, and takes the status observer with
        it. Idempotent; every most-derived destructor calls it first.
    */
    void unbind() noexcept;

    /** Runs work under the message-manager lock unless an interrupt aborts
        the wait.
    */
    template <typename Work>
    bool runOnMessageThread (Work&& work)
    {
        return gate.runLocked (std::forward<Work> (work));
    }

    ConcurrentParameterSet& parameters;
    Parameter* parameter = nullptr;
    ResourceCache::ImageStates* imageStates = nullptr;
    ParameterObserver* statusObserver = nullptr;

private:
    MessageThreadGate gate;
    bool bound = false;

    JUCE_DECLARE_NON_COPYABLE (PluginParameterComponent)
};

} // namespace marovel
