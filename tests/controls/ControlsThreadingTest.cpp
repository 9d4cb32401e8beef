// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/ImageKnobLarge.h"
#include "controls/ParameterLabel.h"
#include "controls/StatusBar.h"
#include "plugin/Resources.h"
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using namespace std::chrono_literals;
using controls_test::TestParameters;

/** An async observer that lets the test know when the dispatcher has moved
    on to the observers behind it.
*/
class Herald : public marovel::ParameterObserver
{
public:
    bool wantsRealtimeNotification() const override { return false; }

    void parameterChanged (const marovel::Parameter*) override
    {
        ++calls;
    }

    std::atomic<int> calls { 0 };
};

struct Controls
{
    Controls (marovel::ConcurrentParameterSet& set, const marovel::ResourceCache* cache)
        : knob (set, "Frequency", cache), label (set, "Version"), statusBar (set)
    {
        statusBar.subscribeToParameters();
    }

    marovel::ImageKnobLarge knob;
    marovel::ParameterLabel label;
    marovel::StatusBar statusBar;
};

// The dispatcher thread waits for the message-manager lock inside a control
// while the message thread, which does not run its loop meanwhile, destroys
// that control. Neither may wait for the other for ever, and the control must
// not be touched once it has gone (ASan and TSan runs check that part).
TEST (ControlsThreadingTest, DestroyingControlsWhileTheDispatcherWaitsForTheMessageThread)
{
    testsupport::Watchdog watchdog ("destroying controls under a pending notification", 60s);

    TestParameters parameters;
    std::unique_ptr<marovel::ResourceCache> cache (createResourceCache());

    Herald herald;
    parameters.frequency->addObserver (&herald);
    parameters.version->addObserver (&herald);

    for (int round = 0; round < 40; ++round)
    {
        auto controls = std::make_unique<Controls> (parameters.set, cache.get());
        const auto before = herald.calls.load();

        std::thread host ([&parameters, round] {
            parameters.set.setScaled (parameters.frequency, (round % 10) / 10.0, nullptr);
            const std::string text = "version " + std::to_string (round);
            parameters.set.setData (parameters.version, text.data(), text.size(), nullptr);
        });

        // The herald comes first in the walk; the controls are next.
        while (herald.calls.load() == before)
            std::this_thread::yield();

        std::this_thread::sleep_for (std::chrono::microseconds ((round % 8) * 250));
        controls.reset();
        host.join();

        // Let aborted lock requests run out before the next round.
        controls_test::pumpMessages (2ms);
    }

    // The dispatcher is still alive and well afterwards.
    auto controls = std::make_unique<Controls> (parameters.set, cache.get());
    std::thread host ([&parameters] { parameters.set.setScaled (parameters.frequency, 0.5, nullptr); });
    host.join();
    EXPECT_TRUE (controls_test::pumpUntil ([&controls] { return controls->knob.getValue() == 0.5; }));

    parameters.frequency->removeObserver (&herald);
    parameters.version->removeObserver (&herald);
}

// Notifications that wait for the lock while the message thread runs its
// loop are served, and the dispatcher gets through every change.
TEST (ControlsThreadingTest, NotificationsFromTheDispatcherAreServedByTheMessageLoop)
{
    testsupport::Watchdog watchdog ("serving notifications", 60s);

    TestParameters parameters;
    std::unique_ptr<marovel::ResourceCache> cache (createResourceCache());
    Controls controls (parameters.set, cache.get());

    // Behind the controls in the walk: it hears of a change once they have.
    Herald herald;
    parameters.frequency->addObserver (&herald);

    constexpr int changes = 201;

    std::thread host ([&parameters] {
        for (int i = 0; i < changes; ++i)
            parameters.set.setScaled (parameters.frequency, i / (changes - 1.0), nullptr);
    });

    host.join();
    EXPECT_TRUE (controls_test::pumpUntil ([&herald] { return herald.calls.load() == changes; }));
    EXPECT_EQ (controls.knob.getValue(), 1.0);
    EXPECT_EQ (controls.statusBar.getNameLabel().getText(), "Frequency");

    parameters.frequency->removeObserver (&herald);
}

} // namespace
