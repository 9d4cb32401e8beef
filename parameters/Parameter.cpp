// SPDX-License-Identifier: GPL-3.0-or-later

/*  Observer lists under concurrency.

    The list is changed from any thread (controls come and go on the message
    thread) while the two dispatch stages walk it on the audio thread and on the
    dispatcher thread. Walks never take a lock and never wait, so the audio
    thread cannot be held up by the message thread.

    A published list is never changed. Writers (serialised by observerLock,
    which only writers take) copy it, change the copy, publish the copy
    (seq_cst) and retire the old list. A retired list is freed by a later
    writer once no walk has it in a hazard slot.

    A walk takes the current list and puts it in its `list` hazard slot
    (seq_cst), then reads the current list again (seq_cst); if it changed it
    tries again. A writer publishes (seq_cst) before it reads the hazard slots
    (seq_cst). Of those four operations in one total order, either the walk
    sees the new list, or the writer sees the hazard and keeps the old list.

    The realtime walk (the audio thread's) only holds its list: a remover,
    having published a list without o, waits while that walk's hazard slot
    holds a list with o in it, so it waits for the whole (short) walk; the same
    order of four seq_cst operations makes either the walk take the new list
    or the remover see the old one. The second stage's walk may be held up by
    an observer that waits for the remover's thread, so it pins each observer
    instead:

    Before calling an observer the walk pins it in `inFlight` (seq_cst) and
    then reads the current list (seq_cst). removeObserver(o) publishes a list
    without o (seq_cst) and then waits while a walk on another thread has o
    pinned (seq_cst). So either the walk sees that o is gone and skips it, or
    the remover sees the pin and waits for the call to end (the pin is cleared
    with release after the call, the remover reads it with acquire). So o is
    never called once its removal has returned, and a walk calls every
    observer that stays registered exactly once. To look for o in a newer list
    the walk protects that list in its `check` slot the same way.

    A remover never waits for its own thread (o removing itself from inside
    parameterChanged). While it waits it keeps asking o, if it is an
    InterruptibleObserver, to cut its pending call short: a control may be
    waiting inside parameterChanged for the very thread that is removing it.
*/

#include "parameters/Parameter.h"

#include "parameters/InterruptibleObserver.h"
#include "parameters/ParameterObserver.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>

namespace marovel
{
static_assert (std::atomic<double>::is_always_lock_free, "values are read on the audio thread");
static_assert (std::atomic<std::thread::id>::is_always_lock_free, "walks note their thread");

std::string makeSafeName (const std::string& name)
{
    std::string safe;
    safe.reserve (name.size());

    for (const char c : name)
    {
        const auto b = static_cast<unsigned char> (c);

        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'))
            safe.push_back (c);
    }

    return safe;
}

Parameter::Parameter (const std::string& name, double minimum, double maximum, double defaultValue)
    : parameterName (name), minimumValue (minimum), maximumValue (maximum), defaultVal (defaultValue), currentValue (defaultValue)
{
}

double Parameter::value() const
{
    return currentValue.load (std::memory_order_relaxed);
}

void Parameter::setValue (double newValue)
{
    // Values are written by one thread at a time (the one applying changes),
    // so a load and a store need no read-modify-write.
    if (newValue == currentValue.load (std::memory_order_relaxed))
        return;

    currentValue.store (newValue, std::memory_order_relaxed);
    onValueChanged();
}

double Parameter::minimum() const { return minimumValue; }
double Parameter::maximum() const { return maximumValue; }
double Parameter::defaultValue() const { return defaultVal; }

unsigned Parameter::precision() const { return decimals.load (std::memory_order_relaxed); }
void Parameter::setPrecision (unsigned newDecimals) { decimals.store (newDecimals, std::memory_order_relaxed); }

const std::string& Parameter::unit() const { return unitText; }
void Parameter::setUnit (const std::string& newUnit) { unitText = newUnit; }

std::string Parameter::safeName() const
{
    return makeSafeName (parameterName);
}

std::string Parameter::displayTextOf (double) const
{
    return displayText();
}

double Parameter::storedValueOf (double) const
{
    return Parameter::value();
}

void Parameter::onValueChanged()
{
}

//==============================================================================
Parameter::~Parameter()
{
    delete observers.load (std::memory_order_acquire);

    for (auto* list : retired)
        delete list;
}

void Parameter::publish (ObserverList* list)
{
    std::unique_ptr<ObserverList> owned (list);
    retired.reserve (retired.size() + 1);
    auto* old = observers.exchange (owned.release(), std::memory_order_seq_cst);

    if (old != nullptr)
        retired.push_back (old);

    // Free what no walk can still be reading (see the notes at the top).
    for (size_t i = 0; i < retired.size();)
    {
        bool inUse = false;

        for (const auto& walk : walks)
            inUse = inUse || walk.list.load (std::memory_order_seq_cst) == retired[i]
                    || walk.check.load (std::memory_order_seq_cst) == retired[i];

        if (inUse)
        {
            ++i;
            continue;
        }

        delete retired[i];
        retired[i] = retired.back();
        retired.pop_back();
    }
}

void Parameter::addObserver (ParameterObserver* observer)
{
    const std::lock_guard<std::mutex> guard (observerLock);
    const auto* current = observers.load (std::memory_order_relaxed);
    auto list = std::make_unique<ObserverList> (current != nullptr ? *current : ObserverList());
    list->push_back (observer);
    publish (list.release());
}

ParameterObserver* Parameter::observerAt (size_t index) const
{
    // Relaxed under the lock: only writers, who hold it, publish lists.
    const std::lock_guard<std::mutex> guard (observerLock);
    const auto* current = observers.load (std::memory_order_relaxed);
    return current != nullptr && index < current->size() ? (*current)[index] : nullptr;
}

size_t Parameter::observerCount() const
{
    const std::lock_guard<std::mutex> guard (observerLock);
    const auto* current = observers.load (std::memory_order_relaxed);
    return current != nullptr ? current->size() : 0;
}

void Parameter::removeObserver (ParameterObserver* observer)
{
    {
        const std::lock_guard<std::mutex> guard (observerLock);
        const auto* current = observers.load (std::memory_order_relaxed);

        if (current != nullptr && std::find (current->begin(), current->end(), observer) != current->end())
        {
            auto list = std::make_unique<ObserverList>();
            list->reserve (current->size());

            for (auto* o : *current)
                if (o != observer)
                    list->push_back (o);

            publish (list.release());
        }

        // The realtime walk pins no single observer: wait while it is still
        // in a list that holds this one. Realtime observers never wait for
        // another thread, so that walk ends in moments; the lists it can be
        // in are not freed while the lock is held.
        while (realtimeWalkHolds (observer))
            std::this_thread::sleep_for (std::chrono::microseconds (20));
    }

    if (observer == nullptr)
        return;

    // From here on no walk can pick the observer up; wait for a call already
    // under way on another thread. A call on this thread is the observer
    // removing itself from inside parameterChanged(), which must not wait.
    InterruptibleObserver* interruptible = nullptr;
    bool looked = false;

    while (isInFlightElsewhere (observer))
    {
        if (! looked)
        {
            // Cast the observer interface itself: the object may be in its own
            // destructor, where only its dynamic type so far is reliable.
            interruptible = dynamic_cast<InterruptibleObserver*> (observer);
            looked = true;
        }

        if (interruptible != nullptr)
            interruptible->interruptPendingNotification();

        std::this_thread::sleep_for (std::chrono::microseconds (150));
    }
}

//==============================================================================
const Parameter::ObserverList* Parameter::protect (std::atomic<const ObserverList*>& slot) const noexcept
{
    // Lock-free, not wait-free: a retry means that a writer has published.
    auto* list = observers.load (std::memory_order_seq_cst);

    for (;;)
    {
        slot.store (list, std::memory_order_seq_cst);
        auto* again = observers.load (std::memory_order_seq_cst);

        if (again == list)
            return list;

        list = again;
    }
}

void Parameter::visitObservers (Stage stage, void (*visit) (ParameterObserver*, void*), void* context)
{
    auto& walk = walks[stage];

    // Relaxed: published by the seq_cst pin below, which a remover reads
    // before it looks at the thread.
    walk.thread.store (std::this_thread::get_id(), std::memory_order_relaxed);

    const auto* list = protect (walk.list);

    if (list != nullptr && stage == realtimeStage)
    {
        // A remover on another thread waits for this whole walk (see
        // removeObserver), so the list itself is the pin. Only a change
        // made meanwhile (by an observer on this thread, say) sends the
        // walk to the current list to see who is still registered.
        for (auto* observer : *list)
        {
            bool registered = true;

            if (observers.load (std::memory_order_acquire) != list)
            {
                const auto* now = protect (walk.check);
                registered = now != nullptr && std::find (now->begin(), now->end(), observer) != now->end();
                walk.check.store (nullptr, std::memory_order_release);
            }

            if (registered)
                visit (observer, context);
        }
    }
    else if (list != nullptr)
    {
        for (auto* observer : *list)
        {
            walk.inFlight.store (observer, std::memory_order_seq_cst);

            bool registered = true;

            if (observers.load (std::memory_order_seq_cst) != list)
            {
                const auto* now = protect (walk.check);
                registered = now != nullptr && std::find (now->begin(), now->end(), observer) != now->end();
                walk.check.store (nullptr, std::memory_order_release);
            }

            if (registered)
                visit (observer, context);

            // Release: the call happens before a remover that sees the
            // cleared pin (acquire) goes on to destroy the observer.
            walk.inFlight.store (nullptr, std::memory_order_release);
        }
    }

    // Release: our reads of the list happen before a writer frees it.
    walk.list.store (nullptr, std::memory_order_release);
}

bool Parameter::realtimeWalkHolds (const ParameterObserver* observer) const noexcept
{
    const auto& walk = walks[realtimeStage];
    const auto* list = walk.list.load (std::memory_order_seq_cst);

    // A walk that is still checking its slot may have put a list there that
    // is gone already; it will not use it. Only the lists still kept (the
    // current one and the retired ones, which only writers free) are read.
    const bool kept = list != nullptr
                      && (list == observers.load (std::memory_order_relaxed)
                          || std::find (retired.begin(), retired.end(), list) != retired.end());

    return kept
           && walk.thread.load (std::memory_order_relaxed) != std::this_thread::get_id()
           && std::find (list->begin(), list->end(), observer) != list->end();
}

bool Parameter::isInFlightElsewhere (const ParameterObserver* observer) const noexcept
{
    const auto self = std::this_thread::get_id();

    for (const auto& walk : walks)
        if (walk.inFlight.load (std::memory_order_seq_cst) == observer
            && walk.thread.load (std::memory_order_relaxed) != self)
            return true;

    return false;
}
}
