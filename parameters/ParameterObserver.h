// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace marovel
{
class Parameter;

/** Receives the changes applied to the parameters it has registered with.

        The answer of wantsRealtimeNotification() picks the stage that tells the
        observer: true means the thread that applies the change (the audio thread
        while audio runs), false means the set's background dispatcher thread. It
        must stay the same while the observer is registered. parameterChanged()
        must not throw.
    */
class ParameterObserver
{
public:
    virtual ~ParameterObserver() = default;

    virtual bool wantsRealtimeNotification() const = 0;
    virtual void parameterChanged (const Parameter* parameter) = 0;
};
}
