// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/ConcurrentParameterSet.h"
#include "parameters/FloatParameter.h"
#include "parameters/FrequencyParameter.h"
#include "parameters/StringParameter.h"

#include "Observers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace marovel;
using test::Recorder;
using test::waitUntil;

namespace
{
// Exercises a parameter set whose changes pass through two stages. The first applies queued
// changes and tells realtime observers on the thread that runs it; the second tells the other
// observers on a dispatcher thread. In deferred mode set() only queues and
// dispatchRealtimeEvents() runs the first stage, while in immediate mode set() normally runs it
// before returning. Hence the tests read realtime results directly but poll asynchronous ones with
// waitUntil. Beyond order and delivery they cover contention for the first stage, destruction with
// work pending and a dispatcher that fails to start.
class ConcurrentSet : public testing::Test
{
protected:
    ConcurrentSet()
    {
        // The member initializers have run by now, so both pointers are set. The version parameter
        // gets no recorder, and its changes therefore don't show in the counts.
        for (auto* p : { gain, frequency })
        {
            p->addObserver (&realtime);
            p->addObserver (&async);
        }
    }

    // Declared before the set, so that they outlive its dispatcher thread.
    Recorder realtime { true }, async { false };
    // Held by pointer so that a test can destroy the set early and still read the recorders.
    std::unique_ptr<ConcurrentParameterSet> set = std::make_unique<ConcurrentParameterSet>();
    // The order of these three lines fixes the indices the tests use: gain 0, frequency 1, version
    // 2, and 3 is the first index out of range.
    Parameter* gain = set->add (new FloatParameter ("Gain", 0.0, 1.0, 0.25));
    Parameter* frequency = set->add (new FrequencyParameter ("Frequency", 400.0, 1400.0, 400.0));
    Parameter* version = set->add (new StringParameter ("Version", "v1"));
};

// Notes where, and at which priority, it is called.
struct ThreadProbe : ParameterObserver
{
    // False asks for the second stage, so the probe sees the dispatcher thread.
    bool wantsRealtimeNotification() const override { return false; }

    void parameterChanged (const Parameter*) override
    {
        char buffer[32] = {};
        pthread_getname_np (pthread_self(), buffer, sizeof (buffer));
        name = buffer;
        // On Linux the nice value belongs to a thread, and getpriority accepts a thread id in
        // place of a process id.
        nice = getpriority (PRIO_PROCESS, static_cast<id_t> (syscall (SYS_gettid)));
        // Set last: a test that sees this atomic as true may then read the plain name and nice
        // written before it.
        called = true;
    }

    std::string name;
    int nice = 0;
    std::atomic<bool> called { false };
};
}

//==============================================================================
TEST_F (ConcurrentSet, DeferredChangeWaitsForTheFirstStage)
{
    ThreadProbe probe;
    gain->addObserver (&probe);

    set->set (gain, 0.5, nullptr);
    // Deferred mode: the change is queued, and neither the value nor the observer has moved yet.
    EXPECT_EQ (gain->value(), 0.25);
    EXPECT_EQ (realtime.count, 0);

    set->dispatchRealtimeEvents();
    EXPECT_EQ (gain->value(), 0.5);
    ASSERT_EQ (realtime.count, 1);
    EXPECT_EQ (realtime.calls()[0].thread, std::this_thread::get_id());

    // Waits for both observers, since the dispatcher calls them one after the other and the first
    // count alone doesn't show that the probe is filled in.
    ASSERT_TRUE (waitUntil ([&] { return async.count == 1 && probe.called; }));
    const auto call = async.calls()[0];
    EXPECT_EQ (call.parameter, gain);
    EXPECT_EQ (call.value, 0.5);
    EXPECT_NE (call.thread, std::this_thread::get_id());
    // Fifteen characters, the most a Linux thread name can hold beside its terminating zero.
    EXPECT_EQ (probe.name, "VeltrosaAsyncDi");
    // The highest nice value, so the dispatcher gives way to other threads.
    EXPECT_EQ (probe.nice, 19);
    EXPECT_EQ (realtime.count, 1);
    // The probe is a local and dies before the fixture's set, so it has to be taken off first.
    gain->removeObserver (&probe);
}

TEST_F (ConcurrentSet, ImmediateChangeIsAppliedBeforeReturning)
{
    set->beginImmediateDispatch();
    set->setScaled (frequency, 0.5, nullptr);
    // The scale is logarithmic: halfway between 400 and 1400 is their geometric mean, sqrt (400 *
    // 1400) = 748.331, not 900.
    EXPECT_NEAR (frequency->value(), 748.331, 1e-3);
    EXPECT_EQ (realtime.count, 1);
    EXPECT_TRUE (waitUntil ([&] { return async.count == 1; }));

    set->endImmediateDispatch();
    set->setScaled (frequency, 1.0, nullptr);
    // Back in deferred mode the change to 1400 stays queued, so the old value remains.
    EXPECT_NEAR (frequency->value(), 748.331, 1e-3);
}

TEST_F (ConcurrentSet, SenderIsNotToldOfItsOwnChange)
{
    Recorder otherAsync { false }, otherRealtime { true };
    gain->addObserver (&otherAsync);
    gain->addObserver (&otherRealtime);

    // Each change names one of the fixture's recorders as its sender. The 0.5 skips async and the
    // 0.6 skips realtime, so each of those two hears one change, while the two extra observers
    // hear both.
    set->set (gain, 0.5, &async);
    set->set (gain, 0.6, &realtime);
    set->dispatchRealtimeEvents();

    ASSERT_TRUE (waitUntil ([&] { return otherAsync.count == 2 && async.count == 1; }));
    EXPECT_EQ (realtime.values(), std::vector<double> { 0.5 });
    EXPECT_EQ (otherRealtime.values(), (std::vector<double> { 0.5, 0.6 }));
    EXPECT_EQ (async.count, 1);
    gain->removeObserver (&otherAsync);
    gain->removeObserver (&otherRealtime);
}

TEST_F (ConcurrentSet, DuplicateObserverIsToldTwice)
{
    // The fixture's constructor has added both already; a second entry isn't merged with the
    // first, and one change brings two calls.
    gain->addObserver (&async);
    gain->addObserver (&realtime);
    set->set (gain, 0.5, nullptr);
    set->dispatchRealtimeEvents();

    EXPECT_EQ (realtime.count, 2);
    EXPECT_TRUE (waitUntil ([&] { return async.count == 2; }));
}

TEST_F (ConcurrentSet, ChangesApplyInOrderAndRepeatsAreStillAnnounced)
{
    set->set (gain, 0.1, nullptr);
    set->set (gain, 0.2, nullptr);
    set->set (gain, 0.2, nullptr);
    set->dispatchRealtimeEvents();

    EXPECT_EQ (gain->value(), 0.2);
    // Setting 0.2 a second time leaves the value as it is but is still announced: pending changes
    // are neither merged nor compared with the current value.
    EXPECT_EQ (realtime.values(), (std::vector<double> { 0.1, 0.2, 0.2 }));
    EXPECT_TRUE (waitUntil ([&] { return async.count == 3; }));
}

TEST_F (ConcurrentSet, ManyPendingChangesAreAllApplied)
{
    for (int i = 1; i <= 100; ++i)
        set->set (gain, i / 100.0, nullptr);

    // One call drains the whole queue, however many changes wait in it.
    set->dispatchRealtimeEvents();
    ASSERT_EQ (realtime.count, 100);

    const auto values = realtime.values();
    // Both sides come from the same division, so exact equality holds.
    for (int i = 1; i <= 100; ++i)
        EXPECT_EQ (values[static_cast<size_t> (i - 1)], i / 100.0);

    EXPECT_TRUE (waitUntil ([&] { return async.count == 100; }));
}

TEST_F (ConcurrentSet, ByIndexAndByNameForms)
{
    set->beginImmediateDispatch();

    // The index is spelled as a size_t because a plain 0 could also convert to a null pointer and
    // make the overload ambiguous.
    set->set (size_t { 0 }, 0.75, nullptr);
    EXPECT_EQ (gain->value(), 0.75);
    set->setScaled (size_t { 0 }, 0.5, nullptr);
    EXPECT_EQ (gain->value(), 0.5);

    set->set ("Gain", 0.125, nullptr);
    EXPECT_EQ (gain->value(), 0.125);
    // The name in parentheses finds the same parameter as the plain one.
    set->setScaled ("(Gain)", 1.0, nullptr);
    EXPECT_EQ (gain->value(), 1.0);

    set->setData ("Version", "v2", 2, nullptr);
    EXPECT_EQ (version->displayText(), "v2");
    set->setData (size_t { 2 }, "v3", 2, nullptr);
    EXPECT_EQ (version->displayText(), "v3");
    // Only the four gain changes are counted, as the version parameter has no observer.
    EXPECT_EQ (realtime.count, 4);
}

TEST_F (ConcurrentSet, UnsuitableRequestsDoNothing)
{
    set->beginImmediateDispatch();

    // Differs from the real name only in case, so it shows that names are matched
    // case-sensitively.
    EXPECT_NO_THROW (set->set ("gain", 0.5, nullptr));
    EXPECT_NO_THROW (set->setScaled ("Nothing", 0.5, nullptr));
    EXPECT_NO_THROW (set->setData ("Missing", "x", 1, nullptr));
    // A float parameter takes no raw data, so the request is ignored whether it comes by pointer
    // or by name.
    EXPECT_NO_THROW (set->setData (gain, "x", 1, nullptr));
    EXPECT_NO_THROW (set->setData ("Gain", "x", 1, nullptr));
    // The cast selects the overload that takes a parameter; an unknown name and a null parameter
    // are both ignored, whereas a bad index throws.
    EXPECT_NO_THROW (set->set (static_cast<Parameter*> (nullptr), 0.5, nullptr));

    // The first index past the end, one far beyond it, and the largest size_t, which would slip
    // through a check that adds to the index and wraps.
    for (size_t index : { size_t { 3 }, size_t { 1000 }, static_cast<size_t> (-1) })
    {
        EXPECT_THROW (set->set (index, 0.5, nullptr), std::out_of_range);
        EXPECT_THROW (set->setScaled (index, 0.5, nullptr), std::out_of_range);
        EXPECT_THROW (set->setData (index, "x", 1, nullptr), std::out_of_range);
    }

    // Runs a pass so that a request left in the queue by mistake would show up in the checks
    // below.
    set->dispatchRealtimeEvents();
    EXPECT_EQ (gain->value(), 0.25);
    EXPECT_EQ (realtime.count, 0);
}

TEST_F (ConcurrentSet, OutOfRangeIndexQueuesNothingInDeferredMode)
{
    // The index has to be checked in the calling thread, before anything is queued; otherwise the
    // error would surface only in a later pass, away from the caller.
    EXPECT_THROW (set->set (set->size(), 0.5, nullptr), std::out_of_range);
    set->dispatchRealtimeEvents();
    EXPECT_EQ (realtime.count, 0);
}

//==============================================================================
namespace
{
// Keeps what the set hands over, so that a null pointer, the size and the bytes can be checked one
// by one.
struct DataProbe : DataParameter
{
    DataProbe() : DataParameter ("Probe") {}
    std::string displayText() const override { return {}; }

    void setData (const void* data, size_t size) override
    {
        wasNull = data == nullptr;
        received = size;
        // A string can't be built from a null pointer, and the form with a size keeps zero bytes
        // inside the data.
        bytes = data != nullptr ? std::string (static_cast<const char*> (data), size) : std::string();
    }

    bool wasNull = false;
    size_t received = 0;
    std::string bytes;
};
}

// One row: what the caller passes, and whether the parameter should receive a null pointer.
struct DataCase
{
    const char* data;
    size_t size;
    bool expectNull;
};

class ConcurrentSetData : public testing::TestWithParam<DataCase>
{
};

TEST_P (ConcurrentSetData, CopiesTheCallersBytes)
{
    const auto& c = GetParam();
    ConcurrentParameterSet set;
    // The cast holds because the set returns the very parameter that was just added.
    auto* probe = static_cast<DataProbe*> (set.add (new DataProbe()));

    std::unique_ptr<char[]> buffer;
    // Copied to the heap so that the bytes can really be freed before they are used. A null row
    // leaves the buffer null and passes that null on.
    if (c.data != nullptr)
    {
        buffer.reset (new char[c.size + 1]);
        std::memcpy (buffer.get(), c.data, c.size);
    }

    set.setData (probe, buffer.get(), c.size, nullptr);
    buffer.reset(); // the caller's bytes are gone before the change is applied
    set.flushRealtimeEvents(); // applying data allocates: never left to the audio thread

    EXPECT_EQ (probe->wasNull, c.expectNull);
    // The size arrives unchanged even with a null pointer: the last row delivers null and 12.
    EXPECT_EQ (probe->received, c.size);
    EXPECT_EQ (probe->bytes, c.expectNull ? std::string() : std::string (c.data, c.size));
}

// The second row has a zero byte inside and must keep all three bytes. The third passes a valid
// pointer with size 0, which reaches the parameter as null.
INSTANTIATE_TEST_SUITE_P (Parameters, ConcurrentSetData, testing::Values (DataCase { "abc", 3, false }, DataCase { "a\0c", 3, false }, DataCase { "abc", 0, true }, DataCase { nullptr, 0, true }, DataCase { nullptr, 12, true }));

//==============================================================================
TEST_F (ConcurrentSet, SwitchingToImmediateDispatchAppliesWhatIsQueued)
{
    // Immediate mode was never begun here. The extra end must not count below zero, or the begin
    // further down would only bring the count back to zero and leave the set deferred.
    set->endImmediateDispatch();
    set->set (gain, 0.1, nullptr);
    set->set (gain, 0.2, nullptr);

    // The switch itself applies what is waiting, oldest first, so gain passes 0.1 before it
    // reaches 0.2.
    set->beginImmediateDispatch(); // the host released its resources
    EXPECT_EQ (gain->value(), 0.2);

    set->set (frequency, 500.0, nullptr);
    EXPECT_EQ (frequency->value(), 500.0);
    EXPECT_EQ (realtime.values(), (std::vector<double> { 0.1, 0.2, 500.0 }));
}

TEST_F (ConcurrentSet, ChangeMadeByARealtimeObserverFollowsInOrder)
{
    // In immediate mode a realtime observer that schedules another change runs
    // inside the first stage; the nested change must neither deadlock nor
    // overtake the one being handed on.
    struct Chained : ParameterObserver
    {
        ConcurrentParameterSet& set;
        Parameter& target;
        std::vector<double> seen;

        Chained (ConcurrentParameterSet& s, Parameter& t) : set (s), target (t) {}
        bool wantsRealtimeNotification() const override { return true; }

        void parameterChanged (const Parameter* p) override
        {
            seen.push_back (p->value());
            // Only gain triggers a further change; without this test the frequency would schedule
            // itself again without end.
            if (p != &target)
                set.set (&target, p->value() * 1000.0, nullptr);
        }
    };

    Chained chained (*set, *frequency);
    gain->addObserver (&chained);
    frequency->addObserver (&chained);
    set->beginImmediateDispatch();

    // A nested change that waited for the stage its own thread holds would hang, so the watchdog
    // bounds the test.
    test::runWithWatchdog (std::chrono::seconds (10), [&] {
        set->set (gain, 0.5, nullptr);
        set->set (gain, 0.75, nullptr);
    });

    // Gain 0.5 schedules frequency 500, and both are finished before the first set() returns; only
    // then do 0.75 and 750 follow. Both frequencies lie within 400 to 1400, so no clamping
    // disturbs the numbers.
    EXPECT_EQ (chained.seen, (std::vector<double> { 0.5, 500.0, 0.75, 750.0 }));
    EXPECT_EQ (frequency->value(), 750.0);
    gain->removeObserver (&chained);
    frequency->removeObserver (&chained);
}

TEST_F (ConcurrentSet, FirstStageNeverWaitsForAnotherConsumer)
{
    // A realtime observer holds the first stage on a helper thread; meanwhile
    // the "audio thread" must return at once, and its event must still be
    // applied by the helper without anybody dispatching again.
    struct Gate : ParameterObserver
    {
        std::atomic<bool> entered { false }, open { false };
        bool wantsRealtimeNotification() const override { return true; }

        void parameterChanged (const Parameter*) override
        {
            // Only the first call blocks; exchange returns false just once, and later calls pass
            // straight through.
            if (entered.exchange (true))
                return;
            while (! open)
                std::this_thread::yield();
        }
    };

    Gate gate;
    frequency->addObserver (&gate);

    test::runWithWatchdog (std::chrono::seconds (10), [&] {
        set->beginImmediateDispatch();
        // In immediate mode this thread runs the first stage itself and stays in it, held by the
        // gate.
        std::thread holder ([&] { set->set (frequency, 800.0, nullptr); });
        ASSERT_TRUE (waitUntil ([&] { return gate.entered.load(); }));

        // From here on this thread only queues, although the helper is still inside a pass begun
        // in immediate mode.
        set->endImmediateDispatch();
        set->set (gain, 0.5, nullptr);
        set->dispatchRealtimeEvents(); // returns although the stage is busy
        // The helper is still in the gate, so nobody has applied the queued change yet.
        EXPECT_EQ (gain->value(), 0.25);

        gate.open = true;
        holder.join();
        // No further dispatch is made: the helper has to notice the leftover event before it gives
        // up the stage, or this wait would run out.
        EXPECT_TRUE (waitUntil ([&] { return gain->value() == 0.5; }));
    });

    frequency->removeObserver (&gate);
}

// A plug-in's prepare writes what its realtime observers write; holding the
// stage keeps every pass, on any thread, out of its way.
TEST_F (ConcurrentSet, HeldFirstStageKeepsOtherThreadsPassesOut)
{
    test::runWithWatchdog (std::chrono::seconds (60), [&] {
        set->beginImmediateDispatch();
        // Declared outside the block so that it can be joined after the stage is released.
        std::thread changer;

        {
            const ConcurrentParameterSet::ScopedFirstStage stage (*set);
            EXPECT_TRUE (set->isFirstStageHeldHere());

            // Taken before the thread starts. A queued change uses up one free event, so a smaller
            // count shows that the change exists without touching the parameter.
            const auto free = set->freeEvents();
            changer = std::thread ([&] { set->set (gain, 0.5, nullptr); });

            // Queued: from here on only a pass can apply it.
            ASSERT_TRUE (waitUntil ([&] { return set->freeEvents() < free; }, std::chrono::minutes (1)));
            EXPECT_EQ (gain->value(), 0.25);
            EXPECT_EQ (realtime.count, 0);
        }

        changer.join();
        EXPECT_FALSE (set->isFirstStageHeldHere());
        EXPECT_EQ (gain->value(), 0.5);
        ASSERT_EQ (realtime.count, 1);
        // Ending the hold didn't make this thread apply the other thread's change.
        EXPECT_NE (realtime.calls()[0].thread, std::this_thread::get_id());
    });
}

// Held on a thread that holds it already (a realtime observer in a pass), it
// does nothing; a change made while holding it follows when it ends.
TEST_F (ConcurrentSet, HeldFirstStageNestsAndAppliesItsOwnChangesAfterwards)
{
    struct Nester : ParameterObserver
    {
        ConcurrentParameterSet& set;
        std::atomic<bool> heldInside { false };

        explicit Nester (ConcurrentParameterSet& s) : set (s) {}
        bool wantsRealtimeNotification() const override { return true; }

        void parameterChanged (const Parameter*) override
        {
            // This runs inside a pass, so the thread holds the stage already; taking it again must
            // not wait for itself.
            const ConcurrentParameterSet::ScopedFirstStage stage (set);
            heldInside = set.isFirstStageHeldHere();
        }
    };

    Nester nester (*set);
    frequency->addObserver (&nester);

    test::runWithWatchdog (std::chrono::seconds (60), [&] {
        set->beginImmediateDispatch();
        set->set (frequency, 800.0, nullptr);
        EXPECT_TRUE (nester.heldInside.load());
        // Once the pass is over nothing is held, so the nested hold left no trace behind.
        EXPECT_FALSE (set->isFirstStageHeldHere());

        {
            const ConcurrentParameterSet::ScopedFirstStage stage (*set);
            set->set (gain, 0.5, nullptr);
            // Even in immediate mode a change made by the holder has to wait for the end of the
            // hold.
            EXPECT_EQ (gain->value(), 0.25);
        }

        // Checked without polling: the change is applied by the time the scope has ended.
        EXPECT_EQ (gain->value(), 0.5);
        EXPECT_EQ (realtime.count, 2);
    });

    frequency->removeObserver (&nester);
}

TEST_F (ConcurrentSet, FirstStageAllocatesNothing)
{
    test::Counter counter { true };
    // Replaced by the counter so that the measurement covers the dispatch and not the bookkeeping
    // of a recorder. The async recorder may stay, because it runs on another thread and
    // allocations are counted per thread.
    gain->removeObserver (&realtime);
    gain->addObserver (&counter);

    // Queued before the measurement starts, so that only the first stage falls inside it.
    for (int i = 0; i < 10; ++i)
        set->set (gain, i / 10.0, nullptr);

    const auto before = test::allocationsOnThisThread();
    set->dispatchRealtimeEvents();
    // The second call finds the queue empty, which must not allocate either.
    set->dispatchRealtimeEvents();
    EXPECT_EQ (test::allocationsOnThisThread(), before);
    EXPECT_EQ (counter.count, 10);
    gain->removeObserver (&counter);
}

//==============================================================================
TEST_F (ConcurrentSet, DestructionDropsPendingChanges)
{
    set->set (gain, 0.5, nullptr);
    // This event carries copied bytes as well, which have to go away with the set.
    set->setData (version, "v2", 2, nullptr);
    set.reset();
    // Only the recorders can be asked now: the parameter pointers must not be used once the set is
    // gone.
    EXPECT_EQ (realtime.count, 0);
    EXPECT_EQ (async.count, 0);
}

TEST (ConcurrentParameterSet, DestructionStopsAPassAndJoins)
{
    // The second stage is inside an observer when destruction begins: the
    // destructor waits for that call, then no further event is announced.
    struct Blocking : ParameterObserver
    {
        std::atomic<bool> entered { false }, open { false };
        std::atomic<int> calls { 0 };
        bool wantsRealtimeNotification() const override { return false; }

        void parameterChanged (const Parameter*) override
        {
            // Counted before blocking, so the call that is held up is included in the final count.
            ++calls;
            entered = true;
            while (! open)
                std::this_thread::yield();
        }
    };

    Blocking blocking;

    test::runWithWatchdog (std::chrono::seconds (10), [&] {
        auto set = std::make_unique<ConcurrentParameterSet>();
        auto* gain = set->add (new FloatParameter ("Gain", 0.0, 1.0, 0.0));
        gain->addObserver (&blocking);

        for (int i = 0; i < 5; ++i)
            set->set (gain, i / 10.0, nullptr);
        // Applies all five changes, which leaves five announcements for the dispatcher; it gets
        // stuck in the first.
        set->dispatchRealtimeEvents();
        ASSERT_TRUE (waitUntil ([&] { return blocking.entered.load(); }));

        std::atomic<bool> destroyed { false };
        // Destruction blocks until the observer returns, so it needs its own thread while this one
        // opens the gate.
        std::thread destroyer ([&] { set.reset(); destroyed = true; });
        // Gives a destructor that doesn't wait enough time to finish and set the flag.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        EXPECT_FALSE (destroyed);

        blocking.open = true;
        destroyer.join();
    });

    // One of the five was under way; the other four are dropped.
    EXPECT_EQ (blocking.calls, 1);
}

TEST (ConcurrentParameterSet, ConstructAndDestroyRepeatedly)
{
    test::runWithWatchdog (std::chrono::seconds (20), [] {
        for (int i = 0; i < 20; ++i)
        {
            ConcurrentParameterSet set;
            // Alternates between an empty set and one with a parameter. Each is destroyed almost
            // at once, when its dispatcher thread may barely have started.
            if (i % 2 == 1)
                set.add (new FloatParameter ("Gain", 0.0, 1.0, 0.0));
        }
    });
}

namespace
{
// Stands for a system that refuses to create another thread.
std::thread failToStart (EventDispatcher*)
{
    throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
}

// Fails without an exception: the returned thread is empty and not joinable, so the set has to
// detect this itself.
std::thread startNothing (EventDispatcher*)
{
    return {};
}

// Passes a launcher on to the base class, which lets a test choose how the dispatcher thread is
// started.
struct UnstartableSet : ConcurrentParameterSet
{
    explicit UnstartableSet (ThreadLauncher launcher) : ConcurrentParameterSet (launcher) {}
};
}

TEST (ConcurrentParameterSet, ThreadStartFailureThrowsAndLeaksNothing)
{
    for (auto* launcher : { &failToStart, &startNothing })
    {
        // When a constructor throws, that object's destructor doesn't run, so whatever it had
        // acquired by then must be released by its members. Equal counts before and after show
        // that nothing stays behind.
        const auto before = test::liveAllocations();
        EXPECT_THROW (UnstartableSet set (launcher), std::system_error);
        EXPECT_EQ (test::liveAllocations(), before);
    }
}

TEST (ConcurrentParameterSet, WakeUpDuringAPassIsNotLost)
{
    struct FirstCallBlocks : ParameterObserver
    {
        std::atomic<bool> entered { false }, open { false };
        std::atomic<int> calls { 0 };
        std::atomic<std::thread::id> thread {};
        bool wantsRealtimeNotification() const override { return false; }

        void parameterChanged (const Parameter*) override
        {
            // Stored before the call is counted, so whoever sees two calls also sees the thread of
            // the second.
            thread = std::this_thread::get_id();
            // The old value is tested: 0 on the first call, which blocks, and 1 or more
            // afterwards.
            if (calls++ == 0)
            {
                entered = true;
                while (! open)
                    std::this_thread::yield();
            }
        }
    };

    FirstCallBlocks observer;

    test::runWithWatchdog (std::chrono::seconds (10), [&] {
        ConcurrentParameterSet set;
        auto* gain = set.add (new FloatParameter ("Gain", 0.0, 1.0, 0.0));
        gain->addObserver (&observer);

        set.set (gain, 0.1, nullptr);
        set.dispatchRealtimeEvents();
        ASSERT_TRUE (waitUntil ([&] { return observer.entered.load(); }));
        const auto dispatcherThread = observer.thread.load();

        set.set (gain, 0.2, nullptr); // its wake-up lands in the middle of the pass
        set.dispatchRealtimeEvents();
        observer.open = true;

        // Without the remembered wake-up the dispatcher would go to sleep after its first pass and
        // leave the second change unannounced.
        EXPECT_TRUE (waitUntil ([&] { return observer.calls == 2; }));
        // The same thread goes on with the work; no new one is started for it.
        EXPECT_EQ (observer.thread.load(), dispatcherThread);
        gain->removeObserver (&observer);
    });
}
