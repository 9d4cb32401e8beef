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

        const std::string& name() const noexcept { return parameterName; }
        std::string safeName() const;

        Parameter (const Parameter&) = delete;
        Parameter& operator= (const Parameter&) = delete;

    protected:
        Parameter (const std::string& name, double minimum, double maximum, double defaultValue);

    private:
        friend class EventDispatcher;

        enum Stage
        {
            realtimeStage = 0,
            asyncStage = 1
        };

        // A stage's walk over the list, and the observer it is calling right now
        // (with the calling thread). Each stage walks a parameter's list on one
        // thread at a time. Everything but the observer pointer is guarded by
        // observerLock.
        struct Walk
        {
            bool active = false;
            size_t next = 0; // index of the next entry to visit
            std::atomic<const ParameterObserver*> inFlight { nullptr };
            std::thread::id thread;
        };

        // The dispatcher's side of the walk (see Parameter.cpp): pass
        // startWalk on the first call; false means the walk is over.
        bool pinNextObserver (Stage stage, bool startWalk, ParameterObserver*& observer);
        void unpinObserver (Stage stage) noexcept;
        bool isInFlightElsewhere (const ParameterObserver* observer) const;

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

        mutable std::mutex observerLock; // held only for list operations, never during a call
        std::vector<ParameterObserver*> observers;
        Walk walks[2];
    };
}
