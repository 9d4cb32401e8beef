// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace marovel
{
/** Implemented by observers whose parameterChanged() may wait for a thread
        that could itself be waiting in Parameter::removeObserver() for that very
        call to return. While the removal waits, it calls
        interruptPendingNotification() repeatedly; the observer must then make its
        pending parameterChanged() return soon without touching anything it owns.
        Called from the removing thread, concurrently with parameterChanged().
    */
class InterruptibleObserver
{
public:
    virtual ~InterruptibleObserver() = default;

    virtual void interruptPendingNotification() noexcept = 0;
};
}
