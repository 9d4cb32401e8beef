// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/Event.h"

#include "parameters/DataParameter.h"
#include "parameters/EventPool.h"

#include <algorithm>
#include <cstring>

namespace marovel
{
// Carries a change to its parameter: depending on the event's type, apply() writes a plain value,
// a normalized one or a block of bytes. A marker holds no value itself and asks its LatestChange
// for the newest one. disposeEvent() then returns the finished event to its origin.
Event::Event (Parameter* p, double v, const ParameterObserver* s) noexcept
    : parameter (p), value (v), sender (s)
{
}

Event::~Event() = default;

void Event::apply()
{
    parameter->setValue (value);
}

void ScaledEvent::apply()
{
    parameter->setNormalizedValue (value);
}

DataEvent::DataEvent (DataParameter* p, const void* bytes, size_t byteCount, const ParameterObserver* s)
    : Event (p, 0.0, s), dataParameter (p), size (byteCount)
{
    carriesData = true;

    if (bytes != nullptr && byteCount > 0)
    {
        data.reset (new unsigned char[byteCount]);
        std::memcpy (data.get(), bytes, byteCount);
    }
}

DataEvent::~DataEvent() = default;

void DataEvent::apply()
{
    // When no bytes were copied this passes null, which means no data even if size is, say, 16.
    dataParameter->setData (data.get(), size);
}

CoalescedEvent::CoalescedEvent (LatestChange& owner) noexcept
    : Event (nullptr, 0.0, nullptr), latest (owner)
{
    coalesced = true;
}

void CoalescedEvent::apply()
{
    (void) latest.applyIfNew();
}

LatestChange::LatestChange (Parameter* p) noexcept
    : applyMarker (*this), announceMarker (*this)
{
    applyMarker.parameter = p;
    announceMarker.parameter = p;
    announceMarker.realtime = false;
}

bool LatestChange::applyIfNew()
{
    const auto k = kind.load (std::memory_order_acquire);
    const auto v = values[k].load (std::memory_order_acquire);
    // admits() checks later events against this count: once it is 5, an event that saw 3 writes is
    // refused.
    appliedWrites = std::max (appliedWrites, writes.load (std::memory_order_acquire));

    // Compares bits, not numbers: a repeated NaN counts as unchanged, while 0.0 after -0.0 is
    // applied again.
    if (appliedLast && k == lastKind && std::memcmp (&v, &lastValue, sizeof (v)) == 0)
        return false;

    appliedLast = true;
    lastKind = k;
    lastValue = v;

    if (k == normalized)
        applyMarker.parameter->setNormalizedValue (v);
    else
        applyMarker.parameter->setValue (v);

    return true;
}

void disposeEvent (Event* event) noexcept
{
    // Markers are members of their LatestChange, so they must never reach delete.
    if (event == nullptr || event->coalesced)
        return;

    if (event->pool != nullptr)
        event->pool->recycle (event);
    else
        delete event;
}
}
