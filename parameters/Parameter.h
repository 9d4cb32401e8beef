// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace marovel
{
class ParameterObserver;
class EventDispatcher;
struct LatestChange;

/** Reduces a name to its ASCII letters and digits, keeping their case. */
std::string makeSafeName (const std::string& name);

/** A named setting with a value in its own units, a range, a default, a
        normalized form (0 to 1) and a display text.

        The value may be read from any thread while one thread writes it; reads
        never tear. The observer list may be changed from any thread while the
        dispatcher walks it; an observer is never called after removeObserver()
        has returned.
    */
class Parameter
{
public:
    virtual ~Parameter();

    virtual std::string displayText() const = 0;
    virtual double normalizedValue() const = 0;
    virtual double value() const;
    virtual void setValue (double newValue);
    virtual void setNormalizedValue (double normalized) = 0;
    virtual double minimum() const;
    virtual double maximum() const;
    virtual double defaultValue() const;
    virtual unsigned precision() const;
    virtual void setPrecision (unsigned decimals);
    virtual const std::string& unit() const;
    virtual void setUnit (const std::string& newUnit);
    virtual void addObserver (ParameterObserver* observer);
    virtual ParameterObserver* observerAt (size_t index) const;
    virtual size_t observerCount() const;
    virtual void removeObserver (ParameterObserver* observer);
    virtual void onValueChanged();

    /** The text displayText() would give if the stored value (what
            setValue() stores) were storedValue. Kinds whose text is no number
            give their displayText().
        */
    virtual std::string displayTextOf (double storedValue) const;

    /** The stored value that setNormalizedValue (normalized) stores. Kinds
            that no normalized value sets give their stored value as it is.
        */
    virtual double storedValueOf (double normalized) const;

    const std::string& name() const noexcept { return parameterName; }
    std::string safeName() const;

    Parameter (const Parameter&) = delete;
    Parameter& operator= (const Parameter&) = delete;

protected:
    Parameter (const std::string& name, double minimum, double maximum, double defaultValue);

private:
    friend class EventDispatcher;
    friend class ConcurrentParameterSet;

    enum Stage
    {
        realtimeStage = 0,
        asyncStage = 1
    };

    // An observer list is never changed once published: writers publish a
    // new one and retire the old one until no walk can still be in it.
    using ObserverList = std::vector<ParameterObserver*>;

    // One stage's walk over the list (each stage walks on one thread at a
    // time): the lists it may be reading, and the observer it is calling.
    // See Parameter.cpp for the orderings.
    struct Walk
    {
        std::atomic<const ObserverList*> list { nullptr };
        std::atomic<const ObserverList*> check { nullptr };
        std::atomic<const ParameterObserver*> inFlight { nullptr };
        std::atomic<std::thread::id> thread {};
    };

    /** The dispatcher's walk: calls visit for each observer in list order
            that is still registered when its turn comes. Takes no lock and
            never waits.
        */
    void visitObservers (Stage stage, void (*visit) (ParameterObserver*, void*), void* context);

    const ObserverList* protect (std::atomic<const ObserverList*>& slot) const noexcept;
    void publish (ObserverList* list); // writers, under observerLock
    bool isInFlightElsewhere (const ParameterObserver* observer) const noexcept;
    bool realtimeWalkHolds (const ParameterObserver* observer) const noexcept; // under observerLock

    const std::string parameterName;
    std::string unitText;
    const double minimumValue;
    const double maximumValue;
    const double defaultVal;

    // Relaxed is enough: readers need a whole double, not ordering with other
    // data. Whatever else they need is published by the event queues, whose
    // release/acquire pairs order this store for the dispatcher's observers.
    std::atomic<double> currentValue;

    // Relaxed: an independent setting, normally written before anyone reads it.
    std::atomic<unsigned> decimals { 1 };

    mutable std::mutex observerLock; // serialises the writers; walks never take it
    std::atomic<const ObserverList*> observers { nullptr };
    std::vector<const ObserverList*> retired; // under observerLock
    Walk walks[2];

    // The set that owns the parameter keeps its latest change here when no
    // pooled event is free (see ConcurrentParameterSet).
    LatestChange* latestChange = nullptr;
};
}
