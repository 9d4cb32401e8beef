// SPDX-License-Identifier: GPL-3.0-or-later

#include "controls/ImageKnobLarge.h"
#include "controls/ImageKnobSmall.h"
#include "controls/StatusBar.h"
#include "plugin/Resources.h"
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using controls_test::CountingObserver;
using controls_test::pumpUntil;
using controls_test::TestParameters;

/** A small knob that counts what the dispatcher tells it. */
class CountingKnob : public marovel::ImageKnobSmall
{
public:
    using ImageKnobSmall::ImageKnobSmall;
    // Unbinding has to happen here, while the counter and the override still exist. Once this body
    // has ended, calls is destroyed and a virtual parameterChanged() would resolve to the base
    // class.
    ~CountingKnob() override { unbind(); }

    void parameterChanged (const marovel::Parameter* changed) override
    {
        ++calls;
        ImageKnobSmall::parameterChanged (changed);
    }

    // Atomic, so that a test can read the count while another thread is notifying.
    std::atomic<int> calls { 0 };
};

class KnobBindingTest : public ::testing::Test
{
protected:
    KnobBindingTest()
    {
        knob.setBounds (0, 0, 66, 66);
        statusBar.setBounds (0, 0, 150, 30);
        statusBar.subscribeToParameters();

        // Added last, so once they have heard of a change the whole
        // observer walk for it is over.
        parameters.resonance->addObserver (&applied);
        parameters.resonance->addObserver (&announced);
    }

    // The two observers are declared last and therefore destroyed first, before the parameters, so
    // they have to leave the resonance parameter's list in this body.
    ~KnobBindingTest() override
    {
        parameters.resonance->removeObserver (&applied);
        parameters.resonance->removeObserver (&announced);
    }

    // Declaration order matters from here on: the knob takes the set and the cache, and the status
    // bar takes the set, so both are built after what they use and destroyed before it.
    TestParameters parameters;
    std::unique_ptr<marovel::ResourceCache> cache { createResourceCache() };
    CountingKnob knob { parameters.set, "Resonance", cache.get() };
    marovel::StatusBar statusBar { parameters.set };
    // This one has counted a change by the time the setter returns, while announced is told later,
    // in the dispatcher's walk. A test checks the first at once and waits for the second.
    CountingObserver applied { true };
    CountingObserver announced { false };
};

TEST_F (KnobBindingTest, ADragSchedulesOneChangeThatReachesTheStatusBarButNotTheKnob)
{
    // What a drag does: the slider's value changes with a synchronous notification.
    knob.setValue (0.25, juce::sendNotificationSync);

    EXPECT_EQ (applied.calls.load(), 1);
    EXPECT_DOUBLE_EQ (parameters.resonance->normalizedValue(), 0.25);

    ASSERT_TRUE (pumpUntil ([this] { return announced.calls.load() == 1; }));
    // The walk is over at this point, so zero means that the knob was left out of its own change,
    // not that its turn is still to come.
    EXPECT_EQ (knob.calls.load(), 0);
    EXPECT_EQ (statusBar.getNameLabel().getText(), "Resonance");
    EXPECT_EQ (statusBar.getValueLabel().getText(), juce::String (parameters.resonance->displayText()));
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.25);
    // Still one: updating the status bar has not set the parameter a second time.
    EXPECT_EQ (applied.calls.load(), 1);
}

TEST_F (KnobBindingTest, AHostChangeMovesTheKnobWithoutSchedulingAnything)
{
    // A second thread plays the host. It is joined before any message is pumped, so the change is
    // complete when the wait begins.
    std::thread host ([this] { parameters.set.setScaled (parameters.resonance, 0.75, nullptr); });
    host.join();

    ASSERT_TRUE (pumpUntil ([this] { return announced.calls.load() == 1; }));
    EXPECT_EQ (knob.calls.load(), 1);
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.75);
    EXPECT_EQ (statusBar.getNameLabel().getText(), "Resonance");

    // The knob moved silently: nothing came back from it.
    controls_test::pumpMessages (std::chrono::milliseconds (50));
    // An echo from the knob would have raised these counts to 2 during the 50 ms of pumping.
    EXPECT_EQ (applied.calls.load(), 1);
    EXPECT_EQ (announced.calls.load(), 1);
}

TEST_F (KnobBindingTest, DestroyedControlsLeaveNoObserverBehind)
{
    auto large = std::make_unique<marovel::ImageKnobLarge> (parameters.set, "Frequency", cache.get());
    auto bar = std::make_unique<marovel::StatusBar> (parameters.set);
    bar->subscribeToParameters();

    // The conversion to observer pointers needs living objects. After the resets the pointers are
    // only compared by address, never dereferenced.
    const std::vector<const marovel::ParameterObserver*> gone { large.get(), bar.get() };
    large.reset();
    bar.reset();

    for (auto* p : { parameters.frequency, parameters.resonance, parameters.valleySize, parameters.version })
        for (size_t i = 0; i < p->observerCount(); ++i)
            for (auto* o : gone)
                EXPECT_NE (p->observerAt (i), o) << p->name();
}

} // namespace
