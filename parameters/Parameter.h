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

        struct Entry
        {
            ParameterObserver* observer;
            bool removed;
        };

        // The observer that a stage is calling right now, and on which thread.
        struct InFlight
        {
            std::atomic<const ParameterObserver*> observer { nullptr };
            std::thread::id thread; // written and read under observerLock only
        };

        // The dispatcher's side of the walk (see Parameter.cpp). The call with
        // index 0 starts a walk, the one that returns false ends it; the index
        // counts marked entries too.
        bool pinObserver (size_t rawIndex, Stage stage, ParameterObserver*& observer);
        void unpinObserver (Stage stage) noexcept;
        bool isInFlightElsewhere (const ParameterObserver* observer) const;
        void compactIfIdle();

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
        std::vector<Entry> observers;
        size_t liveObservers = 0;
        int activeWalks = 0;
        bool hasRemovedEntries = false;
        InFlight inFlight[2];
    };
}
