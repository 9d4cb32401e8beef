// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/ConcurrentParameterSet.h"
#include "parameters/FloatParameter.h"
#include "parameters/InterruptibleObserver.h"

#include "Observers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>

using namespace marovel;
using test::waitUntil;

namespace
{
// Checks what removing an observer means while a change is being announced: from another thread,
// from the observer's destructor, from inside its own callback, and for its neighbours in the
// list. The fixture owns a set with one parameter, and change() stores a value and runs the first
// stage on the test thread, which tells realtime observers directly. The others are told later on
// the set's dispatcher thread, so tests wait for them by polling. Tests that could hang run under
// a watchdog.
class RemovalTest : public testing::Test
{
protected:
    std::unique_ptr<ConcurrentParameterSet> set = std::make_unique<ConcurrentParameterSet>();
    // Must stay below set: members are initialised in order of declaration, and this one calls
    // into the set. The pointer is no longer usable after set.reset().
    Parameter* gain = set->add (new FloatParameter ("Gain", 0.0, 1.0, 0.0));

    void change (double value)
    {
        set->set (gain, value, nullptr);
        set->dispatchRealtimeEvents();
    }
};

// Runs an action inside parameterChanged.
struct Acting : ParameterObserver
{
    Acting (bool rt, std::function<void (Acting&)> a) : realtime (rt), action (std::move (a)) {}
    bool wantsRealtimeNotification() const override { return realtime; }

    void parameterChanged (const Parameter*) override
    {
        ++count;
        // An empty action is allowed and leaves an observer that only counts.
        if (action)
            action (*this);
    }

    const bool realtime;
    std::function<void (Acting&)> action;
    std::atomic<int> count { 0 };
};
}

TEST_F (RemovalTest, RemovalWaitsForTheCallInFlight)
{
    std::atomic<bool> entered { false }, open { false }, returned { false };
    // Not a realtime observer, so the callback blocks the dispatcher thread and leaves the test
    // thread free to go on.
    Acting blocking (false, [&] (Acting&) {
        entered = true;
        while (! open)
            std::this_thread::yield();
        // The last step of the callback, so seeing it set means the observer has finished its
        // work.
        returned = true;
    });
    gain->addObserver (&blocking);

    test::runWithWatchdog (std::chrono::seconds (60), [&] {
        change (0.5);
        ASSERT_TRUE (waitUntil ([&] { return entered.load(); }));

        std::atomic<bool> removed { false }, callEndedFirst { false };
        std::thread remover ([&] {
            gain->removeObserver (&blocking);
            // Read as soon as removal returns: it is true only if removal waited for the callback
            // to end.
            callEndedFirst = returned.load();
            removed = true;
        });

        // Gives a removal that does not wait the time to show itself. A slow machine cannot fail
        // the check below, because a waiting removal cannot finish before open is set.
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        EXPECT_FALSE (removed);
        open = true;
        remover.join();
        EXPECT_TRUE (callEndedFirst);
    });

    // The observer is gone by now, so this change must leave its count at 1.
    change (0.75);
    set.reset(); // joins the dispatcher: nothing can still be on its way
    EXPECT_EQ (blocking.count, 1);
}

namespace
{
// Stands for a control whose parameterChanged waits for a lock that the
// destroying thread holds (the message-manager lock), and that aborts that
// wait when asked to.
struct Control : ParameterObserver, InterruptibleObserver
{
    explicit Control (Parameter& p) : parameter (p) { parameter.addObserver (this); }
    // Removal waits for a call in flight, and that call waits for interrupted. It can only finish
    // if removal calls interruptPendingNotification, and it must finish before the members below
    // are destroyed.
    ~Control() override { parameter.removeObserver (this); }

    bool wantsRealtimeNotification() const override { return false; }

    void parameterChanged (const Parameter*) override
    {
        ++calls;
        std::unique_lock<std::mutex> guard (lock);
        entered = true;
        // The wait releases the lock, so the interrupting thread can take it. An interruption that
        // came first is not lost either, as the condition is tested before sleeping.
        wakeUp.wait (guard, [this] { return interrupted; });
        // Interrupted: return without touching anything.
    }

    void interruptPendingNotification() noexcept override
    {
        {
            // Setting the flag under the lock keeps it from falling between the waiter's test and
            // its sleep, where the wake-up would be missed.
            const std::lock_guard<std::mutex> guard (lock);
            interrupted = true;
        }
        wakeUp.notify_all();
        ++interruptions;
    }

    Parameter& parameter;
    std::mutex lock;
    std::condition_variable wakeUp;
    bool entered = false, interrupted = false;
    // Static, so the counts can still be read once the control is destroyed; the test resets them
    // first.
    inline static std::atomic<int> calls { 0 }, interruptions { 0 };
};
}

TEST_F (RemovalTest, DestroyingAControlThatIsBeingToldDoesNotDeadlock)
{
    Control::calls = 0;
    Control::interruptions = 0;

    test::runWithWatchdog (std::chrono::seconds (60), [&] {
        auto control = std::make_unique<Control> (*gain);
        change (0.5);
        ASSERT_TRUE (waitUntil ([&] {
            const std::lock_guard<std::mutex> guard (control->lock);
            return control->entered;
        }));

        control.reset(); // its destructor removes it while the dispatcher waits in it
    });

    EXPECT_EQ (Control::calls, 1);
    EXPECT_GE (Control::interruptions, 1);

    change (0.75);
    set.reset();
    EXPECT_EQ (Control::calls, 1);
}

class SelfRemoval : public RemovalTest, public testing::WithParamInterface<bool>
{
};

TEST_P (SelfRemoval, ObserverMayRemoveItselfWhileBeingTold)
{
    const bool realtime = GetParam();
    Acting self (realtime, [this] (Acting& me) { gain->removeObserver (&me); });
    // Registered behind self, so its count shows that the walk goes on past an entry that removed
    // itself.
    test::Counter after { realtime };
    gain->addObserver (&self);
    gain->addObserver (&after);

    test::runWithWatchdog (std::chrono::seconds (60), [&] {
        change (0.5);
        ASSERT_TRUE (waitUntil ([&] { return after.count == 1; }));
        change (0.75);
        ASSERT_TRUE (waitUntil ([&] { return after.count == 2; }));
    });

    EXPECT_EQ (self.count, 1);
    EXPECT_EQ (gain->observerCount(), 1u);
    // The fixture's set outlives this local observer, so it has to be taken off the list before it
    // goes out of scope.
    gain->removeObserver (&after);
}

INSTANTIATE_TEST_SUITE_P (Parameters, SelfRemoval, testing::Bool());

TEST_F (RemovalTest, ChangesToTheListDuringAWalkSkipNobody)
{
    // a removes b and adds d; everybody still registered is told exactly once
    // and nobody who was removed. The newcomer hears from the next change on.
    test::Counter b { true }, c { true }, d { true };
    Acting a (true, [&] (Acting&) {
        gain->removeObserver (&b);
        gain->addObserver (&d);
    });

    gain->addObserver (&a);
    gain->addObserver (&b);
    gain->addObserver (&c);
    change (0.5);

    EXPECT_EQ (a.count, 1);
    EXPECT_EQ (b.count, 0);
    EXPECT_EQ (c.count, 1);
    EXPECT_EQ (d.count, 0);
    EXPECT_EQ (gain->observerCount(), 3u);
    EXPECT_EQ (gain->observerAt (0), &a);
    EXPECT_EQ (gain->observerAt (1), &c);
    EXPECT_EQ (gain->observerAt (2), &d);

    // Otherwise the second change would register d once more.
    a.action = nullptr;
    change (0.75);
    EXPECT_EQ (c.count, 2);
    EXPECT_EQ (d.count, 1);

    for (auto* o : std::initializer_list<ParameterObserver*> { &a, &c, &d })
        gain->removeObserver (o);
}
