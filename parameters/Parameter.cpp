/*  Observer lists under concurrency.

    The list is changed from any thread (controls come and go on the message
    thread) while the two dispatch stages walk it on the audio thread and on the
    dispatcher thread. observerLock guards it and is held only for list
    operations, never while an observer is called.

    Each stage walks a parameter's list on one thread at a time, and keeps its
    position in the parameter. A walk takes the next entry under the lock and,
    in the same step, pins it as in flight (observer and calling thread); after
    the call it clears the pin. Removal erases entries at once and moves the
    position of any walk past them back by one, so a walk visits every
    observer that stays registered exactly once, whatever comes and goes.

    removeObserver(o) erases o's entries under the lock, so no walk can pick o
    up afterwards, and then waits until no stage has o pinned, except on the
    caller's own thread (o removing itself from inside parameterChanged). So o
    is never called once removal has returned. While it waits it keeps asking
    o, if it is an InterruptibleObserver, to cut its pending call short: a
    control may be waiting inside parameterChanged for the very thread that is
    removing it.
*/

#include "parameters/Parameter.h"

#include "parameters/InterruptibleObserver.h"
#include "parameters/ParameterObserver.h"

#include <chrono>
#include <cstddef>

namespace marovel
{
    static_assert (std::atomic<double>::is_always_lock_free, "values are read on the audio thread");

    namespace
    {
        // observerLock is held for a handful of instructions, but the two stages
        // and the message thread meet on it: spin briefly before sleeping, so a
        // collision costs a few hundred nanoseconds instead of a futex round trip.
        // A holder that has been preempted still gets the CPU from a blocked
        // waiter.
        class ShortLock
        {
        public:
            explicit ShortLock (std::mutex& m) : mutex (m)
            {
                for (int attempt = 0; attempt < 128; ++attempt)
                {
                    if (mutex.try_lock())
                        return;

                   #if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
                   #endif
                }

                mutex.lock();
            }

            ~ShortLock() { mutex.unlock(); }

            ShortLock (const ShortLock&) = delete;
            ShortLock& operator= (const ShortLock&) = delete;

        private:
            std::mutex& mutex;
        };
    }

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
        : parameterName (name)
        , minimumValue (minimum)
        , maximumValue (maximum)
        , defaultVal (defaultValue)
        , currentValue (defaultValue)
    {
    }

    Parameter::~Parameter() = default;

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

    void Parameter::onValueChanged()
    {
    }

    //==============================================================================
    void Parameter::addObserver (ParameterObserver* observer)
    {
        const ShortLock guard (observerLock);
        observers.push_back (observer);
    }

    ParameterObserver* Parameter::observerAt (size_t index) const
    {
        const ShortLock guard (observerLock);
        return index < observers.size() ? observers[index] : nullptr;
    }

    size_t Parameter::observerCount() const
    {
        const ShortLock guard (observerLock);
        return observers.size();
    }

    void Parameter::removeObserver (ParameterObserver* observer)
    {
        {
            const ShortLock guard (observerLock);

            for (size_t i = 0; i < observers.size();)
            {
                if (observers[i] != observer)
                {
                    ++i;
                    continue;
                }

                observers.erase (observers.begin() + static_cast<std::ptrdiff_t> (i));

                for (auto& walk : walks)
                    if (walk.active && i < walk.next)
                        --walk.next;
            }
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
    bool Parameter::pinNextObserver (Stage stage, bool startWalk, ParameterObserver*& observer)
    {
        const ShortLock guard (observerLock);
        auto& walk = walks[stage];

        if (startWalk)
        {
            walk.active = true;
            walk.next = 0;
        }

        if (walk.next >= observers.size())
        {
            walk.active = false;
            return false;
        }

        observer = observers[walk.next++];
        walk.thread = std::this_thread::get_id();
        // Relaxed: set and read under observerLock; only the clearing store below
        // happens outside it.
        walk.inFlight.store (observer, std::memory_order_relaxed);
        return true;
    }

    void Parameter::unpinObserver (Stage stage) noexcept
    {
        // Release: the call to the observer happens before a remover that sees
        // the cleared pin (acquire) goes on to destroy it.
        walks[stage].inFlight.store (nullptr, std::memory_order_release);
    }

    bool Parameter::isInFlightElsewhere (const ParameterObserver* observer) const
    {
        const auto self = std::this_thread::get_id();
        const ShortLock guard (observerLock);

        for (const auto& walk : walks)
            if (walk.inFlight.load (std::memory_order_acquire) == observer && walk.thread != self)
                return true;

        return false;
    }
}
