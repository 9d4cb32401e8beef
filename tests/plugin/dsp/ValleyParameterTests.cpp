// SPDX-License-Identifier: GPL-3.0-or-later

#include "plugin/dsp/ValleyParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Checks how a parameter turns a position from 0 to 100 into a width in hertz, through a
// fifth-degree polynomial with no constant term, and that width into a text. Some checks are exact
// to the last bit, others allow for rounded expected widths. The fixture builds a fresh parameter
// for each test, so a position or precision set in one does not reach another.
struct PositionCase
{
    double position;
    double width;
    double tolerance;
    const char* text;
};

class ValleyParameterTest : public ::testing::Test
{
protected:
    ValleyParameter parameter { "Valley Size" };
};
} // namespace

TEST_F (ValleyParameterTest, ConstructedAsValleySize)
{
    EXPECT_EQ (parameter.name(), "Valley Size");
    EXPECT_EQ (parameter.minimum(), 0.0);
    EXPECT_EQ (parameter.maximum(), 100.0);
    EXPECT_EQ (parameter.defaultValue(), 0.0);
    EXPECT_EQ (parameter.position(), 0.0);
    EXPECT_EQ (parameter.precision(), 1u);

    const double expectedCurve[] = { 8.0378e-10, 4.1982e-07, 1.7985e-05, 0.00059946, -3.9964e-06 };

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (parameter.curve[i], expectedCurve[i]) << "coefficient " << i;
}

TEST_F (ValleyParameterTest, PositionsGiveWidthsAndTexts)
{
    const PositionCase cases[] = {
        { 0.0, 0.0, 0.0, "0.0 Hz" },
        { 10.0, 5.61299, 1e-5, "5.6 Hz" },
        { 20.0, 83.2692, 1e-4, "83.3 Hz" },
        { 25.0, 195.418, 1e-3, "195.4 Hz" },
        { 50.0, 2499.9992, 1e-4, "2.5 kHz" },
        { 75.0, 9491.234, 1e-3, "9.5 kHz" },
        { 100.0, 19999.989, 1e-3, "20.0 kHz" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        // This fresh parameter still stands at 0, so the text has to come from the position passed
        // in.
        EXPECT_EQ (ValleyParameter ("Valley Size").displayTextOf (c.position), c.text);
        parameter.setValue (c.position);

        EXPECT_EQ (parameter.position(), c.position);
        EXPECT_NEAR (parameter.value(), c.width, c.tolerance);
        EXPECT_EQ (parameter.displayText(), c.text);
        EXPECT_DOUBLE_EQ (parameter.normalizedValue(), c.position / 100.0);
    }
}

TEST_F (ValleyParameterTest, PositionZeroIsExactlyZeroHertz)
{
    // Leaves the default first, so that the zero comes from setting the position and not from
    // construction.
    parameter.setValue (1.0);
    parameter.setValue (0.0);
    EXPECT_EQ (parameter.value(), 0.0);
    // The last coefficient is negative, so its term is -0.0 here; added to +0.0 it still gives
    // +0.0.
    EXPECT_FALSE (std::signbit (parameter.value()));
}

TEST_F (ValleyParameterTest, CurveIsEvaluatedInItsOwnOrder)
{
    // A different grouping of the same sum differs in the last bits somewhere.
    for (double p = 0.0; p <= 100.0; p += 0.37)
    {
        parameter.setValue (p);
        // The powers must be formed this way too: p * p3 may round differently from p2 * p2, and
        // the comparison is exact.
        const auto p2 = p * p, p3 = p * p2, p4 = p2 * p2, p5 = p * p4;
        const auto& c = parameter.curve;
        const auto expected = (((p2 * c[1] + p * c[0]) + p3 * c[2]) + p4 * c[3]) + p5 * c[4];
        ASSERT_EQ (parameter.value(), expected) << "position " << p;
    }
}

TEST_F (ValleyParameterTest, HostValueMapsLinearlyOntoPosition)
{
    parameter.setNormalizedValue (0.5);
    EXPECT_EQ (parameter.position(), 50.0);
    EXPECT_EQ (parameter.normalizedValue(), 0.5);
    EXPECT_EQ (parameter.displayText(), "2.5 kHz");

    parameter.setNormalizedValue (1.0);
    EXPECT_EQ (parameter.displayText(), "20.0 kHz");
}

TEST_F (ValleyParameterTest, SwitchesToKilohertzAtOneThousandHertz)
{
    parameter.setValue (38.70);
    EXPECT_LT (parameter.value(), 1000.0);
    // Three characters with the leading space, since "kHz" also ends in "Hz".
    EXPECT_EQ (parameter.displayText().substr (parameter.displayText().size() - 3), " Hz");

    parameter.setValue (38.72);
    EXPECT_GE (parameter.value(), 1000.0);
    EXPECT_EQ (parameter.displayText(), "1.0 kHz");

    parameter.setPrecision (0);
    parameter.setValue (50.0);
    // The curve gives 2499.9992 Hz at 50, just under 2.5 kHz, so no decimals means 2 and not 3.
    EXPECT_EQ (parameter.displayText(), "2 kHz");
}

TEST_F (ValleyParameterTest, PositionsOutsideTheRangeAreStoredAndEvaluated)
{
    parameter.setNormalizedValue (1.5);
    EXPECT_EQ (parameter.position(), 150.0);
    EXPECT_EQ (parameter.normalizedValue(), 1.5);
    // At 150 the fourth and fifth degree terms cancel (150 * 3.9964e-06 = 0.00059946), and the
    // cubic term leaves about 60.7 Hz.
    EXPECT_GT (parameter.value(), 0.0);

    // From about 150.03 on the curve turns negative.
    parameter.setValue (150.1);
    EXPECT_EQ (parameter.position(), 150.1);
    EXPECT_LT (parameter.value(), 0.0);

    parameter.setValue (-10.0);
    EXPECT_EQ (parameter.normalizedValue(), -0.1);

    parameter.setValue (std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE (std::isnan (parameter.value()));
    // Ordered comparisons with NaN are false, so a unit choice written as "below 1000 is Hz" would
    // give kHz here.
    EXPECT_EQ (parameter.displayText().substr (parameter.displayText().size() - 3), " Hz");
}
