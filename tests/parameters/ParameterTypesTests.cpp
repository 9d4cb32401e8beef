// SPDX-License-Identifier: GPL-3.0-or-later

#include "parameters/BlobParameter.h"
#include "parameters/FloatParameter.h"
#include "parameters/FrequencyParameter.h"
#include "parameters/IntegerParameter.h"
#include "parameters/ParameterObserver.h"
#include "parameters/StringParameter.h"
#include "parameters/VoidParameter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

using namespace marovel;

namespace
{
// Checks the parameter kinds on their own, without a set: how each maps between plain and
// normalized values, prints its text, and decides whether a change is announced. Tests set a value
// through one path and read it back through the others, with Counting recording the change hook
// where announcements matter. Two tests read on one thread while another writes, to show that
// readers get whole values. The rest covers safe names and the order and removal rules of the
// observer list.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

template <typename Base>
struct Counting : Base
{
    using Base::Base;
    // Stands in for the base class's hook without calling it. A plain int is enough, as the tests
    // that use it set values from a single thread.
    void onValueChanged() override { ++changes; }
    int changes = 0;
};

struct NullObserver : ParameterObserver
{
    bool wantsRealtimeNotification() const override { return false; }
    void parameterChanged (const Parameter*) override {}
};
}

//==============================================================================
TEST (FloatParameter, MapsLinearlyWithoutClamping)
{
    FloatParameter p ("Gain", 0.0, 100.0, 10.0);
    EXPECT_EQ (p.value(), 10.0);
    EXPECT_EQ (p.defaultValue(), 10.0);
    EXPECT_EQ (p.minimum(), 0.0);
    EXPECT_EQ (p.maximum(), 100.0);

    p.setValue (25.0);
    EXPECT_DOUBLE_EQ (p.normalizedValue(), 0.25);

    // 1.5 of the range 0 to 100 becomes 150, and -0.5 becomes -50: values outside the range pass
    // in both directions.
    p.setNormalizedValue (1.5);
    EXPECT_DOUBLE_EQ (p.value(), 150.0);
    EXPECT_DOUBLE_EQ (p.normalizedValue(), 1.5);

    p.setNormalizedValue (-0.5);
    EXPECT_DOUBLE_EQ (p.value(), -50.0);
}

TEST (FloatParameter, ConversionsGoThroughTheVirtualSlots)
{
    // Each override shifts the result by a different amount, so the expected numbers show which of
    // them a conversion went through.
    struct Doubled : FloatParameter
    {
        using FloatParameter::FloatParameter;
        double value() const override { return 2.0 * FloatParameter::value(); }
        double minimum() const override { return 10.0; }
        void setValue (double x) override { FloatParameter::setValue (x + 1.0); }
    };

    Doubled p ("x", 0.0, 100.0, 20.0);
    // The stored 20 reads as 40 through value(), and the overridden minimum is 10, giving 30 / 100
    // = 0.3. The divisor is the span given at construction, not 100 - 10.
    EXPECT_DOUBLE_EQ (p.normalizedValue(), (40.0 - 10.0) / 100.0);
    p.setNormalizedValue (0.5);
    // 0.5 * 100 plus the minimum 10 is 60, and the overridden setValue adds 1. The qualified call
    // reads the stored 61 without the doubling.
    EXPECT_DOUBLE_EQ (p.Parameter::value(), 10.0 + 50.0 + 1.0);
}

TEST (FrequencyParameter, MapsLogarithmically)
{
    FrequencyParameter p ("Frequency", 400.0, 1400.0, 400.0);
    EXPECT_DOUBLE_EQ (p.normalizedValue(), 0.0);

    p.setValue (1400.0);
    EXPECT_DOUBLE_EQ (p.normalizedValue(), 1.0);

    p.setValue (1000.0);
    // ln(1000 / 400) / ln(1400 / 400) = 0.9163 / 1.2528, about 0.7314.
    EXPECT_NEAR (p.normalizedValue(), 0.7314, 1e-4);

    p.setNormalizedValue (0.5);
    // Halfway on a logarithmic scale is the geometric mean of the two ends, not their average of
    // 900.
    EXPECT_NEAR (p.value(), std::sqrt (400.0 * 1400.0), 1e-9);
    EXPECT_NEAR (p.value(), 748.331, 1e-3);

    p.setValue (0.0);
    // The logarithm's own results come through unchanged: minus infinity for zero, and NaN for a
    // negative value.
    EXPECT_EQ (p.normalizedValue(), -std::numeric_limits<double>::infinity());
    p.setValue (-1.0);
    EXPECT_TRUE (std::isnan (p.normalizedValue()));
}

//==============================================================================
struct DisplayCase
{
    bool frequency;
    double value;
    unsigned precision;
    const char* unit;
    const char* expected;
};

class DisplayText : public testing::TestWithParam<DisplayCase>
{
};

TEST_P (DisplayText, FormatsFixedPoint)
{
    const auto& c = GetParam();
    std::unique_ptr<Parameter> p;

    if (c.frequency)
        p = std::make_unique<FrequencyParameter> ("f", 400.0, 1400.0, 400.0);
    else
        p = std::make_unique<FloatParameter> ("g", 0.0, 100.0, 0.0);

    p->setPrecision (c.precision);
    p->setUnit (c.unit);

    // The text of a value the parameter does not hold, then of the one it does.
    EXPECT_EQ (p->displayTextOf (c.value), c.expected);
    p->setValue (c.value);
    EXPECT_EQ (p->displayText(), c.expected);
}

// An empty unit leaves no trailing space. For frequencies the step to kHz depends on the value
// before rounding: 999.96 prints as 1000.0 Hz, while 1000.0 prints as 1.0 kHz. NaN stays on the Hz
// side.
INSTANTIATE_TEST_SUITE_P (Parameters, DisplayText, testing::Values (DisplayCase { false, 12.34, 1, "dB", "12.3 dB" }, DisplayCase { false, 0.5, 2, "", "0.50" }, DisplayCase { false, 12.34, 0, "", "12" }, DisplayCase { false, -3.0, 1, "%", "-3.0 %" }, DisplayCase { false, 1234567.0, 0, "", "1234567" }, DisplayCase { true, 400.0, 1, "", "400.0 Hz" }, DisplayCase { true, 1400.0, 1, "", "1.4 kHz" }, DisplayCase { true, 400.0, 0, "", "400 Hz" }, DisplayCase { true, 1400.0, 0, "", "1 kHz" }, DisplayCase { true, 999.96, 1, "", "1000.0 Hz" }, DisplayCase { true, 1000.0, 1, "", "1.0 kHz" }, DisplayCase { true, 748.3315, 2, "Hz", "748.33 Hz" }, DisplayCase { true, notANumber, 1, "", "nan Hz" }));

TEST (Parameter, StartsWithPrecisionOneAndNoUnit)
{
    FloatParameter p ("g", 0.0, 1.0, 0.25);
    EXPECT_EQ (p.precision(), 1u);
    EXPECT_EQ (p.unit(), "");
    // 0.25 has an exact binary form, so one decimal is a true tie, and it goes to the even digit 2
    // and not up to 3.
    EXPECT_EQ (p.displayText(), "0.2");
}

//==============================================================================
TEST (Parameter, SetValueAnnouncesOnlyRealChanges)
{
    Counting<FloatParameter> p ("g", 0.0, 1.0, 0.5);

    // Equal to the value given at construction, so nothing is announced.
    p.setValue (0.5);
    EXPECT_EQ (p.changes, 0);

    p.setValue (0.75);
    p.setValue (0.75);
    EXPECT_EQ (p.changes, 1);
    EXPECT_EQ (p.value(), 0.75);

    // NaN differs even from itself, so both calls count and take the total from 1 to 3. Going back
    // to 0.75 counts too.
    p.setValue (notANumber);
    p.setValue (notANumber);
    EXPECT_EQ (p.changes, 3);
    EXPECT_TRUE (std::isnan (p.value()));

    p.setValue (0.75);
    EXPECT_EQ (p.changes, 4);

    p.setValue (0.0);
    p.setValue (-0.0); // equal under an ordered comparison
    EXPECT_EQ (p.changes, 5);
}

TEST (Parameter, ValueReadsNeverTear)
{
    FloatParameter p ("g", 0.0, 1.0, 0.0);
    // The two numbers differ widely in their bits, so a value put together from halves of both
    // would match neither.
    const double a = 1.0 / 3.0, b = -123456.789e100;
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        for (int i = 0; i < 20000; ++i)
            p.setValue ((i & 1) != 0 ? a : b);
        done = true;
    });

    bool whole = true;

    while (! done)
    {
        const auto v = p.value();
        // 0.0 is the value from construction, which the reader may see before the first write.
        whole = whole && (v == a || v == b || v == 0.0);
    }

    writer.join();
    EXPECT_TRUE (whole);
}

//==============================================================================
TEST (StringParameter, HoldsTextAndNoNumber)
{
    Counting<StringParameter> p ("Version", "Brisvantolumen version 2.0.0");
    EXPECT_EQ (p.displayText(), "Brisvantolumen version 2.0.0");
    EXPECT_EQ (p.normalizedValue(), 0.0);
    EXPECT_EQ (p.minimum(), 0.0);
    EXPECT_EQ (p.maximum(), 1.0);
    EXPECT_EQ (p.defaultValue(), 0.0);

    // Both setters must be ignored: the text is the only content, so the number stays 0 and no
    // change is announced.
    p.setValue (5.0);
    p.setNormalizedValue (0.5);
    EXPECT_EQ (p.value(), 0.0);
    EXPECT_EQ (p.changes, 0);
}

struct DataCase
{
    const char* data;
    size_t size;
    const char* expected;
};

class StringSetData : public testing::TestWithParam<DataCase>
{
};

TEST_P (StringSetData, TakesBytesUpToZeroOrSize)
{
    const auto& c = GetParam();
    Counting<StringParameter> p ("s", "old");
    p.setData (c.data, c.size);
    EXPECT_EQ (p.displayText(), c.expected);
    // A change is announced for every case, even the one that replaces "old" with the same text.
    EXPECT_EQ (p.changes, 1);
    EXPECT_EQ (p.value(), 0.0);
}

// Size 4 for "abc" takes in the terminator, which must not end up in the text. "a\0bc" ends at its
// inner zero although the size is 4. A size of 0 and a null pointer both give empty text, and null
// must not be read despite its size of 5.
INSTANTIATE_TEST_SUITE_P (Parameters, StringSetData, testing::Values (DataCase { "abc", 3, "abc" }, DataCase { "abc", 4, "abc" }, DataCase { "abcdef", 3, "abc" }, DataCase { "a\0bc", 4, "a" }, DataCase { "abc", 0, "" }, DataCase { nullptr, 5, "" }, DataCase { "old", 3, "old" }));

TEST (StringParameter, TextCanBeReadWhileReplaced)
{
    StringParameter p ("s", "");
    const std::string longText (200, 'x');
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        // Alternates between 3 and 200 characters, so each write changes both length and content;
        // a reader must see one or the other, or the empty text from the start.
        for (int i = 0; i < 5000; ++i)
            p.setData (longText.c_str(), (i & 1) != 0 ? longText.size() : 3);
        done = true;
    });

    bool whole = true;

    while (! done)
    {
        const auto t = p.displayText();
        whole = whole && (t.empty() || t == "xxx" || t == longText);
    }

    writer.join();
    EXPECT_TRUE (whole);
}

//==============================================================================
TEST (BlobParameter, CopiesEveryByte)
{
    Counting<BlobParameter> p ("b");
    EXPECT_EQ (p.blobSize(), 0);

    // The zeros in the middle and at the end must survive: unlike the text parameter, this one
    // goes by size alone.
    const unsigned char bytes[] = { 1, 0, 2, 0 };
    p.setData (bytes, sizeof (bytes));
    ASSERT_EQ (p.blobSize(), 4);
    EXPECT_EQ (std::memcmp (p.blobData(), bytes, 4), 0);
    EXPECT_EQ (p.displayText(), "4 bytes");

    // Null counts as no data whatever the size says, and emptying the blob is announced like any
    // other change.
    p.setData (nullptr, 7);
    EXPECT_EQ (p.blobSize(), 0);
    EXPECT_EQ (p.changes, 2);
    EXPECT_EQ (p.normalizedValue(), 0.0);
    EXPECT_NE (dynamic_cast<DataParameter*> (&p), nullptr);
}

TEST (IntegerParameter, RoundsTheNormalizedForm)
{
    IntegerParameter p ("Steps", 0, 10, 3);
    EXPECT_EQ (p.value(), 3.0);
    EXPECT_DOUBLE_EQ (p.normalizedValue(), 0.3);
    EXPECT_EQ (p.displayText(), "3");

    // 0.44 * 10 is 4.4, which is stored as the whole number 4.
    p.setNormalizedValue (0.44);
    EXPECT_EQ (p.value(), 4.0);

    p.setUnit ("st");
    EXPECT_EQ (p.displayText(), "4 st");
    EXPECT_EQ (p.displayTextOf (10.0), "10 st");
}

TEST (VoidParameter, HasNoValue)
{
    Counting<VoidParameter> p ("Trigger");
    // Neither setter stores or announces anything, so the value and the count stay at 0.
    p.setValue (1.0);
    p.setNormalizedValue (1.0);
    EXPECT_EQ (p.value(), 0.0);
    EXPECT_EQ (p.normalizedValue(), 0.0);
    EXPECT_EQ (p.displayText(), "");
    EXPECT_EQ (p.changes, 0);
}

// What a normalized value would store, told without storing it, for each
// kind: what setNormalizedValue then stores. Kinds that take no normalized
// value answer what they hold.
TEST (Parameter, StoredValueOfANormalizedValueIsWhatSettingItStores)
{
    struct Case
    {
        const char* kind;
        std::unique_ptr<Parameter> parameter;
    };

    Case cases[4];
    cases[0] = { "float", std::make_unique<FloatParameter> ("Gain", -1.0, 3.0, 0.0) };
    cases[1] = { "frequency", std::make_unique<FrequencyParameter> ("Frequency", 400.0, 1400.0, 400.0) };
    cases[2] = { "integer", std::make_unique<IntegerParameter> ("Steps", 0, 10, 3) };
    cases[3] = { "void", std::make_unique<VoidParameter> ("Trigger") };

    for (auto& c : cases)
    {
        for (const double normalized : { 0.0, 0.25, 0.44, 0.5, 1.0, 1.5 })
        {
            // The qualified call reads the stored number itself, past any override of value() in a
            // kind.
            const auto before = c.parameter->Parameter::value();
            // Asked before the value is set, so the answer has to be calculated. For the float
            // range -1 to 3, 0.25 gives 0.
            const auto told = c.parameter->storedValueOf (normalized);
            EXPECT_EQ (c.parameter->Parameter::value(), before) << c.kind << " changed by being asked";

            c.parameter->setNormalizedValue (normalized);
            // Compared exactly, so the prediction and the setter have to round in the same way.
            EXPECT_EQ (c.parameter->Parameter::value(), told) << c.kind << " at " << normalized;
        }
    }
}

//==============================================================================
struct SafeNameCase
{
    std::string name;
    std::string expected;
};

class SafeName : public testing::TestWithParam<SafeNameCase>
{
};

TEST_P (SafeName, KeepsAsciiLettersAndDigits)
{
    EXPECT_EQ (makeSafeName (GetParam().name), GetParam().expected);
}

// The name with a zero inside needs its explicit length, or it would end after the a. The last
// literal is split so that the e is not read as part of the hex escape before it. Its bytes above
// 127 are dropped, which leaves only Gre.
INSTANTIATE_TEST_SUITE_P (Parameters, SafeName, testing::Values (SafeNameCase { "", "" }, SafeNameCase { "  !!", "" }, SafeNameCase { "Gain (dB)", "GaindB" }, SafeNameCase { "Valley Size", "ValleySize" }, SafeNameCase { "Valley-Size", "ValleySize" }, SafeNameCase { "Frequency", "Frequency" }, SafeNameCase { "x9_Z0", "x9Z0" }, SafeNameCase { std::string ("a\0b", 3), "ab" }, SafeNameCase { "Gr\xc3\xb6\xc3\x9f"
                                                                                                                                                                                                                                                                                                                                                                                                       "e\x80\xff",
                                                                                                                                                                                                                                                                                                                                                                                                       "Gre" }));

TEST (Parameter, SafeNameFollowsTheName)
{
    FloatParameter p ("Valley Size", 0.0, 100.0, 0.0);
    EXPECT_EQ (p.name(), "Valley Size");
    EXPECT_EQ (p.safeName(), "ValleySize");
}

//==============================================================================
TEST (ObserverList, KeepsOrderAndDuplicates)
{
    FloatParameter p ("g", 0.0, 1.0, 0.0);
    NullObserver a, b, c;

    p.addObserver (&a);
    p.addObserver (&b);
    p.addObserver (&a);
    p.addObserver (nullptr);
    p.addObserver (&c);
    ASSERT_EQ (p.observerCount(), 5u);
    EXPECT_EQ (p.observerAt (2), &a);
    // This null is a registered entry, while the one for position 5 means past the end. Only
    // observerCount tells the two apart.
    EXPECT_EQ (p.observerAt (3), nullptr);
    EXPECT_EQ (p.observerAt (5), nullptr);
    // The largest possible index, which would wrap round to 0 in a check that adds one to it.
    EXPECT_EQ (p.observerAt (static_cast<size_t> (-1)), nullptr);

    // One call takes out both entries of a and leaves b, null and c in their old order.
    p.removeObserver (&a);
    ASSERT_EQ (p.observerCount(), 3u);
    EXPECT_EQ (p.observerAt (0), &b);
    EXPECT_EQ (p.observerAt (1), nullptr);
    EXPECT_EQ (p.observerAt (2), &c);

    // Null is removed like any other entry, and removing an observer that is not listed changes
    // nothing.
    p.removeObserver (nullptr);
    p.removeObserver (&a); // no longer there
    ASSERT_EQ (p.observerCount(), 2u);
    EXPECT_EQ (p.observerAt (1), &c);
}
