// SPDX-License-Identifier: GPL-3.0-or-later

// The render tool's parts without a module: the command line, and placing a
// user's value through display texts like the ones a module shows.

#include "CommandLine.h"
#include "ShownText.h"
#include "ParameterValue.h"
#include "tests/support/TestNames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>

using namespace render;

namespace
{
// The text steps coarsely and changes unit on the unrounded value. 999.97 stays below 1000 and
// prints as "1000.0 Hz", 1000 prints as "1.0 kHz", and above that one text covers about 100 Hz, so
// 1234 Hz prints as "1.2 kHz". Placing a value must cope with both effects.
std::string hertzText (double hz)
{
    char text[32];

    if (hz >= 1000.0)
        std::snprintf (text, sizeof (text), "%.1f kHz", hz / 1000.0);
    else
        std::snprintf (text, sizeof (text), "%.1f Hz", hz);

    return text;
}

// The number of decimals comes in through "%.*f", and a space is written only before a unit that
// is not empty: (-5.0, 2, "dB") gives "-5.00 dB", (0.7, 1) gives "0.7". The unit is dereferenced,
// so it must not be null.
std::string fixedText (double value, int decimals, const char* unit = "")
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.*f%s%s", decimals, value, *unit ? " " : "", unit);
    return text;
}

/** A parameter as a module shows it: true value for a normalized one, and the text. */
struct FakeParameter
{
    std::string name;
    // Takes a position from 0 to 1, as the text function below does. The tests judge results by
    // this function, so the two must describe the same curve for each parameter.
    std::function<double (double)> value;
    std::function<std::string (double)> text;
};

// Works in percent, p = 100 x, on a fifth-degree curve that is very flat near zero. At x = 0.5 the
// fourth and fifth powers give 3746.625 - 1248.875, and the lower ones add about 2.249, which
// makes the 2499.9992 Hz expected below. At x = 0.1 it has reached only about 5.6 Hz, and at x = 1
// just under 20 kHz.
double valleyWidth (double x)
{
    const double p = 100.0 * x, p2 = p * p, p3 = p * p2, p4 = p2 * p2, p5 = p * p4;
    return (((p2 * 4.1982e-07 + p * 8.0378e-10) + p3 * 1.7985e-05) + p4 * 0.00059946) + p5 * -3.9964e-06;
}

// Picks the curve by exact name. A name that matches none of the branches gets the three-word
// switch at the end instead of an error, so a misspelt name in a case table tests the wrong kind
// of parameter.
FakeParameter fake (const std::string& name)
{
    // A geometric scale, 400 * 3.5^x: 400 Hz at 0, 748.331 Hz at 0.5 and 1400 Hz at 1.
    if (name == "Frequency")
        return { name, [] (double x) { return std::exp (x * std::log (3.5) + std::log (400.0)); },
                 [] (double x) { return hertzText (std::exp (x * std::log (3.5) + std::log (400.0))); } };

    if (name == "Valley Size")
        return { name, valleyWidth, [] (double x) { return hertzText (valleyWidth (x)); } };

    // The top is 1.4142135 but its one-decimal text is "1.4", so the text alone cannot tell 1.4
    // from the end of the range.
    if (name == "Resonance")
        return { name, [] (double x) { return 0.1 + 1.3142135 * x; },
                 [] (double x) { return fixedText (0.1 + 1.3142135 * x, 1); } };

    if (name == "Gain") // falls as the control rises
        return { name, [] (double x) { return 10.0 - 20.0 * x; },
                 [] (double x) { return fixedText (10.0 - 20.0 * x, 2, "dB"); } };

    // Words at an end of the range: silence below a thousandth, a limiter at the top.
    if (name == "Output")
        return { name, [] (double x) { return 20.0 * std::log10 (x) + 6.0; },
                 [] (double x) { return x < 0.001 ? std::string ("-inf") : fixedText (20.0 * std::log10 (x) + 6.0, 2, "dB"); } };

    // A number without a unit. The last one shown is at x = 0.98, where 1 + 19 * 0.98 = 19.62;
    // above that the text is the word, though the value runs on to 20.
    if (name == "Ratio")
        return { name, [] (double x) { return 1.0 + 19.0 * x; },
                 [] (double x) { return x > 0.98 ? std::string ("Limit") : fixedText (1.0 + 19.0 * x, 2); } };

    // The factor 2.999 keeps x = 1 on the last choice: floor (2.999) is 2, where a factor of 3
    // would give a fourth value.
    return { name, [] (double x) { return std::floor (x * 2.999); },
             [] (double x) { return x < 1.0 / 3.0 ? "Off" : x < 2.0 / 3.0 ? "Low"
                                                                          : "High"; } };
}

/** Test names from a case's parameter and text: "Frequency_700_Hz". */
template <typename Case>
std::string caseName (const testing::TestParamInfo<Case>& info)
{
    // The index goes in front because GoogleTest needs distinct names within a suite, and some
    // cases differ only in punctuation, such as "50" and "50%" for Valley Size. Case can be any
    // type with the members parameter and written.
    return testsupport::testName (std::to_string (info.index) + "_" + info.param.parameter + "_" + info.param.written);
}

// Hands over the name and the texts only, never the true curve, so whatever the scale knows about
// values it has read from the display. The lambda holds its own copy of the parameter, which lets
// callers pass a temporary from fake().
std::unique_ptr<ParameterScale> scaleFor (const FakeParameter& parameter)
{
    return std::make_unique<ParameterScale> (parameter.name, [parameter] (float x) { return parameter.text (x); });
}
}

//==============================================================================
struct PlacedValue
{
    const char* parameter;
    const char* written;
    double expected; // in the parameter's true units
    // Zero asks for the exact value, as for the switch, whose values are whole numbers.
    double tolerance;
};

// GoogleTest finds this overload through the argument's namespace and uses it to describe the case
// in a failure; without it the struct would be printed as raw bytes.
void PrintTo (const PlacedValue& c, std::ostream* out)
{
    *out << c.parameter << "=" << c.written;
}

class ValuePlacement : public testing::TestWithParam<PlacedValue>
{};

// A round trip: the written text becomes a position, and the parameter's own curve turns that
// position back into a value to compare with the one meant.
TEST_P (ValuePlacement, LandsOnTheValueTheUserMeant)
{
    const auto& c = GetParam();
    const auto parameter = fake (c.parameter);
    const auto x = scaleFor (parameter)->toNormalized (c.written);

    // The curves also give plausible values outside 0 to 1, so the position's range is checked
    // separately from the value.
    EXPECT_GE (x, 0.0f);
    EXPECT_LE (x, 1.0f);
    EXPECT_NEAR (parameter.value (x), c.expected, c.tolerance) << c.parameter << "=" << c.written << " gave @" << x;
}

// A bare number is a percentage of the control where the texts carry a unit: "50" for Frequency is
// x = 0.5, hence 748.331 Hz, and for Output 20 log10 (0.5) + 6 = -0.0206 dB. Where they carry
// none, as for Resonance and Ratio, it is the value itself. A value just past an end is pulled
// onto it if it is within the end text's rounding: "1.4 kHz" covers up to 1450 Hz, so 1420 Hz
// gives 1400.
INSTANTIATE_TEST_SUITE_P (DisplayTexts, ValuePlacement, testing::Values (PlacedValue { "Frequency", "700 Hz", 700.0, 0.01 }, PlacedValue { "Frequency", "700.0Hz", 700.0, 0.01 }, PlacedValue { "Frequency", "1234 Hz", 1234.0, 0.01 }, // between two kHz texts
                                                                         PlacedValue { "Frequency", "1.2 kHz", 1200.0, 0.01 }, PlacedValue { "Frequency", "999.97 Hz", 999.97, 0.01 }, // where the text turns to kHz
                                                                         PlacedValue { "Frequency", "400 Hz", 400.0, 1.0e-6 }, PlacedValue { "Frequency", "1.4 kHz", 1400.0, 0.001 }, PlacedValue { "Frequency", "1420 Hz", 1400.0, 0.001 }, // within the display's rounding of the top
                                                                         PlacedValue { "Frequency", "50", 748.331, 0.01 }, // a bare number is a position
                                                                         PlacedValue { "Frequency", "@0.5", 748.331, 0.01 }, PlacedValue { "Valley Size", "50", 2499.9992, 0.01 }, PlacedValue { "Valley Size", "50%", 2499.9992, 0.01 }, PlacedValue { "Valley Size", "2.5 kHz", 2500.0, 0.5 }, PlacedValue { "Valley Size", "195.4 Hz", 195.4, 0.01 }, PlacedValue { "Valley Size", "0", 0.0, 0.0 }, PlacedValue { "Valley Size", "12 kHz", 12000.0, 1.0 }, PlacedValue { "Resonance", "0.7", 0.7, 1.0e-4 }, PlacedValue { "Resonance", "1.4", 1.4, 1.0e-4 }, // shown as the top, but just below it
                                                                         PlacedValue { "Resonance", "1.414", 1.414, 1.0e-4 }, PlacedValue { "Resonance", "1.45", 1.4142135, 1.0e-6 }, PlacedValue { "Resonance", "0.1", 0.1, 1.0e-6 }, PlacedValue { "Resonance", "0.06", 0.1, 1.0e-6 }, // within the rounding of the bottom
                                                                         PlacedValue { "Gain", "-5 dB", -5.0, 0.001 }, PlacedValue { "Gain", "3.333 dB", 3.333, 0.001 }, PlacedValue { "Output", "-6 dB", -6.0, 0.001 }, PlacedValue { "Output", "3 dB", 3.0, 0.001 }, PlacedValue { "Output", "6 dB", 6.0, 0.001 }, PlacedValue { "Output", "-54 dB", -54.0, 0.001 }, // the lowest number shown
                                                                         PlacedValue { "Output", "50", -0.0206, 0.001 }, // a position still runs over the whole control
                                                                         PlacedValue { "Ratio", "4", 4.0, 0.001 }, PlacedValue { "Ratio", "19.6", 19.6, 0.01 }, PlacedValue { "Switch", "high", 2.0, 0.0 }, PlacedValue { "Switch", "Low", 1.0, 0.0 }),
                          caseName<PlacedValue>);

//==============================================================================
struct RefusedValue
{
    const char* parameter;
    const char* written;
    // A part of the error text, found anywhere in it; the test checks the leading parameter name
    // by itself.
    const char* message;
};

void PrintTo (const RefusedValue& c, std::ostream* out)
{
    *out << c.parameter << "=" << c.written;
}

class ValueRefusal : public testing::TestWithParam<RefusedValue>
{};

// Only a ParameterError counts as a refusal. Any other exception passes the handler and fails the
// test, and so does a call that returns normally, through FAIL.
TEST_P (ValueRefusal, SaysWhatIsWrongAndNamesTheParameter)
{
    const auto& c = GetParam();

    try
    {
        scaleFor (fake (c.parameter))->toNormalized (c.written);
        FAIL() << c.parameter << "=" << c.written << " was accepted";
    }
    catch (const ParameterError& e)
    {
        const std::string message = e.what();
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // the prefix "Frequency: " without scanning the rest of the message.
        EXPECT_EQ (message.rfind (std::string (c.parameter) + ": ", 0), 0u) << message;
        EXPECT_NE (message.find (c.message), std::string::npos) << message;
        EXPECT_EQ (message.find ('\n'), std::string::npos) << message;
    }
}

// These lie beyond what rounding forgives: 2000 Hz is far above the 1450 Hz that "1.4 kHz" could
// still mean. Ranges are quoted in the control's direction, so Gain reads from 10.00 dB down to
// -10.00 dB. Where an end is a word, the message for Output adds the numbers really shown, since
// -90 dB would otherwise seem to fit a range that starts at -inf.
INSTANTIATE_TEST_SUITE_P (DisplayTexts, ValueRefusal, testing::Values (RefusedValue { "Frequency", "2000 Hz", "2000 Hz is outside its range 400.0 Hz .. 1.4 kHz" }, RefusedValue { "Frequency", "100 Hz", "outside its range 400.0 Hz .. 1.4 kHz" }, RefusedValue { "Frequency", "3 dB", "unit \"dB\" does not fit its values 400.0 Hz .. 1.4 kHz" }, RefusedValue { "Frequency", "abc", "\"abc\" is not a value" }, RefusedValue { "Frequency", "@x", "is not a normalized value" }, RefusedValue { "Frequency", "@0.5 Hz", "is not a normalized value" }, RefusedValue { "Valley Size", "150", "position 150 is outside 0 .. 100" }, RefusedValue { "Valley Size", "-1", "position -1 is outside 0 .. 100" }, RefusedValue { "Frequency", "700", "position 700 is outside 0 .. 100 (its values: 400.0 Hz .. 1.4 kHz); "
                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                   "write \"700 Hz\" for a value in Hz" },
                                                                       RefusedValue { "Resonance", "@1.5", "@1.5 is outside @0 .. @1" }, RefusedValue { "Resonance", "2", "outside its range 0.1 .. 1.4" }, RefusedValue { "Gain", "20 dB", "outside its range 10.00 dB .. -10.00 dB" }, RefusedValue { "Output", "-90 dB", "-90 dB is outside its range -inf .. 6.00 dB (numbers from -54.00 dB to 6.00 dB)" }, RefusedValue { "Output", "-6 Hz", "unit \"Hz\" does not fit its values -inf .. 6.00 dB" }, RefusedValue { "Output", "loud", "\"loud\" is not a value" }, RefusedValue { "Ratio", "25", "25 is outside its range 1.00 .. Limit" }, RefusedValue { "Switch", "Medium", "\"Medium\" is not one of its values" }),
                          caseName<RefusedValue>);

// Reading the text at a position is not enough to pass. At x = 0.75 Frequency is about 1023.55 Hz
// but shows "1.0 kHz", and the result must be within 0.01 Hz, so the scale has to work out values
// between the points where the text changes.
TEST (ValueReading, ShownValuesFollowTheCurveBetweenTexts)
{
    for (const auto* name : { "Frequency", "Valley Size", "Resonance", "Gain" })
    {
        const auto parameter = fake (name);
        const auto scale = scaleFor (parameter);
        const double tolerance = std::string (name) == "Valley Size" ? 0.5 : 0.01;

        for (const float x : { 0.0f, 0.1f, 0.3f, 0.5f, 0.61803f, 0.75f, 0.9f, 1.0f })
        {
            const auto shown = scale->valueAt (x);
            // Stops the test here, because reading the number out of an empty optional on the next
            // line would be undefined.
            ASSERT_TRUE (shown.has_value()) << name;
            EXPECT_NEAR (*shown, parameter.value (x), tolerance) << name << " @" << x;
        }
    }

    // The switch shows "Low" here. Its texts hold no number, so the scale reports none instead of
    // a choice's index.
    EXPECT_FALSE (scaleFor (fake ("Switch"))->valueAt (0.5f).has_value());
}

TEST (ValueReading, WordsAtTheEndsOfANumericRange)
{
    const auto output = scaleFor (fake ("Output"));
    EXPECT_TRUE (output->isNumeric());
    EXPECT_EQ (output->unit(), "dB");
    // The text is "-inf" at every position below 0.001, yet the word must give exactly the end of
    // the range and not some other point in that silent stretch.
    EXPECT_EQ (output->toNormalized ("-inf"), 0.0f);
    EXPECT_EQ (output->toNormalized ("-INF dB"), 0.0f);
    // There is a number for a position only where the display shows one, even though the parameter
    // as a whole counts as numeric.
    EXPECT_FALSE (output->valueAt (0.0f).has_value());
    EXPECT_NEAR (*output->valueAt (0.5f), 20.0 * std::log10 (0.5) + 6.0, 0.01);

    const auto ratio = scaleFor (fake ("Ratio"));
    EXPECT_TRUE (ratio->isNumeric());
    // "Limit" covers everything above 0.98; the word, in any case of letters, means the very top.
    EXPECT_EQ (ratio->toNormalized ("limit"), 1.0f);
}

TEST (ValueReading, AssignmentsAndQuantities)
{
    // Blanks at both ends and around the equals sign are dropped, while the one inside the name
    // stays.
    const auto assignment = parseAssignment ("  Valley Size = 50 ");
    EXPECT_EQ (assignment.name, "Valley Size");
    EXPECT_EQ (assignment.value, "50");

    // In turn: no equals sign, no name, no value, and a value of blanks only, which counts as
    // empty.
    for (const auto* bad : { "Frequency", "=5", "Frequency=", "Frequency=   " })
        EXPECT_THROW (parseAssignment (bad), ParameterError) << bad;

    // The number is scaled to the base unit, 1.4 * 1000 = 1400 Hz, but decimals counts the digits
    // as written: 1 here, where "1400 Hz" would have 0.
    const auto kilohertz = parseQuantity ("1.4 kHz");
    ASSERT_TRUE (kilohertz.has_value());
    EXPECT_DOUBLE_EQ (kilohertz->number, 1400.0);
    EXPECT_EQ (kilohertz->unit, "Hz");
    EXPECT_EQ (kilohertz->decimals, 1);

    EXPECT_FALSE (parseQuantity ("Brisvantolumen version 2.0.0").has_value());
    // The C library's number parsing accepts "-inf" as a number. It has to stay a word here, since
    // displays use it for silence.
    EXPECT_FALSE (parseQuantity ("-inf").has_value());
}

//==============================================================================
struct BadCommandLine
{
    // Without the program's name: the first element is the first real argument, and an empty list
    // stands for a bare call.
    std::vector<std::string> arguments;
    const char* message;
};

void PrintTo (const BadCommandLine& c, std::ostream* out)
{
    for (const auto& argument : c.arguments)
        *out << argument << " ";
}

class CommandLineRefusal : public testing::TestWithParam<BadCommandLine>
{};

// The second argument of parseCommandLine is the module to load when the arguments name none.
TEST_P (CommandLineRefusal, ExplainsInOneLine)
{
    try
    {
        parseCommandLine (GetParam().arguments, "module.so");
        FAIL() << "accepted";
    }
    catch (const UsageError& e)
    {
        EXPECT_NE (std::string (e.what()).find (GetParam().message), std::string::npos) << e.what();
    }
}

// The folder cases use "." because it exists wherever the tests run. Parameter names are compared
// without regard to case, so Frequency and frequency collide. The last two cases keep a message to
// one short line: an argument of 5000 digits is cut in the middle, and a line feed is written as
// \x0a.
INSTANTIATE_TEST_SUITE_P (Arguments, CommandLineRefusal, testing::Values (BadCommandLine { {}, "nothing to do" }, BadCommandLine { { "--bogus", "out.wav" }, "unknown option --bogus" }, BadCommandLine { { "a.wav", "b.wav", "c.wav" }, "too many files" }, BadCommandLine { { "--set" }, "--set needs a value" }, BadCommandLine { { "--block-size", "0", "out.wav" }, "--block-size wants a number from 1 to 65536" }, BadCommandLine { { "--block-size", "12x", "out.wav" }, "--block-size wants a number" }, BadCommandLine { { "--bits", "20", "out.wav" }, "--bits wants 16, 24 or 32" }, BadCommandLine { { "--sample-rate", "100", "out.wav" }, "--sample-rate wants a number from 8000" }, BadCommandLine { { "--sample-rate", "44100", "in.wav", "out.wav" }, "an input file renders at its own rate" }, BadCommandLine { { "--compare", "Valley Size=25", "out.wav" }, "--compare needs --plot" }, BadCommandLine { { "--set", "Frequency=700 Hz", "--ramp", "frequency=@0:@1", "out.wav" }, "frequency: both --set and --ramp" }, BadCommandLine { { "--ramp", "Frequency=@0:@1", "--ramp", "FREQUENCY=@1:@0", "out.wav" }, "FREQUENCY: two --ramp for one parameter" }, BadCommandLine { { "--plot", "response.jpg" }, "--plot draws PNG images: give a .png file, not response.jpg" }, BadCommandLine { { ".", "out.wav" }, ". is a folder; INPUT is an audio file" }, BadCommandLine { { "--state-in", ".", "out.wav" }, "--state-in . is a folder" }, BadCommandLine { { "-qx", "out.wav" }, "unknown option -qx" }, BadCommandLine { { "--lv2", "", "out.wav" }, "--lv2 needs a plug-in URI" }, BadCommandLine { { "--lv2", "urn:a", "--module", "b.vst3", "out.wav" }, "--module and --lv2 both name the plug-in to load; give one" }, BadCommandLine { { "--sample-rate", "44100.5", "out.wav" }, "--sample-rate wants a number from 8000 to 384000, not \"44100.5\"" }, BadCommandLine { { "--format", "mp3", "in.wav", "-" }, "--format wants wav or flac, not \"mp3\"" }, BadCommandLine { { "--format", "flac", "in.wav", "out.wav" }, "--format is for the audio on standard output" }, BadCommandLine { { "--list-parameters", "in.wav", "-" }, "--list-parameters prints on standard output" }, BadCommandLine { { "--ramp", "Frequency=@0:@1", "-", "out.wav" }, "--ramp needs the input's length" }, BadCommandLine { { "--block-size", std::string (5000, '7'), "out.wav" }, "[... 5000 bytes in all ...]" }, BadCommandLine { { "--bogus\n\x01", "out.wav" }, "unknown option --bogus\\x0a\\x01 (see --help)" }),
                          [] (const testing::TestParamInfo<BadCommandLine>& info) { return std::to_string (info.index); });

TEST (CommandLine, FilesAndDefaults)
{
    const auto both = parseCommandLine ({ "in.wav", "out.wav" }, "module.so");
    EXPECT_EQ (both.inputPath, "in.wav");
    EXPECT_EQ (both.outputPath, "out.wav");
    EXPECT_EQ (both.modulePath, "module.so");
    EXPECT_EQ (both.blockSize, 512);
    EXPECT_FALSE (both.force);

    // With a single file name, that file is the output and the input path stays empty.
    const auto generated = parseCommandLine ({ "--set", "Frequency=700 Hz", "--module", "other.so", "-f", "out.wav" },
                                             "module.so");
    EXPECT_TRUE (generated.inputPath.empty());
    EXPECT_EQ (generated.outputPath, "out.wav");
    EXPECT_EQ (generated.modulePath, "other.so");
    EXPECT_EQ (generated.settings, std::vector<std::string> { "Frequency=700 Hz" });
    EXPECT_TRUE (generated.force);

    const auto byUri = parseCommandLine ({ "--lv2", "urn:a", "out.wav" }, "module.so");
    EXPECT_EQ (byUri.lv2Uri, "urn:a");
    EXPECT_TRUE (both.lv2Uri.empty());

    // Different parameters may be set and ramped side by side.
    const auto mixed = parseCommandLine ({ "--set", "Frequency=700 Hz", "--ramp", "Valley Size=0:50",
                                           "--ramp", "Resonance=0.2:1", "--plot", "RESPONSE.PNG" },
                                         "module.so");
    // A plot can be asked for without any audio file, and the check for the .png ending ignores
    // case.
    EXPECT_EQ (mixed.ramps.size(), 2u);
    EXPECT_EQ (mixed.plotPath, "RESPONSE.PNG");

    for (const auto* flags : { "-qf", "-fq" })
    {
        const auto combined = parseCommandLine ({ flags, "out.wav" }, "module.so");
        EXPECT_TRUE (combined.quiet && combined.force) << flags;
    }

    // Asking for help lifts the demand for a file, which an empty command line fails.
    EXPECT_TRUE (parseCommandLine ({ "-qh" }, "module.so").help);
    EXPECT_TRUE (parseCommandLine ({ "--help" }, "module.so").help);
    EXPECT_NE (usageText ("module.so").find ("module.so"), std::string::npos);
}

//==============================================================================
struct Shown
{
    std::string bytes;
    // Counts bytes, not characters, and does not include the note put in place of the cut.
    size_t maximum;
    std::string text;
};

void PrintTo (const Shown& c, std::ostream* out)
{
    *out << c.text;
}

class ShownBytes : public testing::TestWithParam<Shown>
{};

// Text a terminal shows as it is stays; any other byte is escaped, and a
// long text keeps its two ends, cut between characters.
TEST_P (ShownBytes, EscapeWhatIsNotPrintableTextAndCutTheLong)
{
    EXPECT_EQ (render::shownText (GetParam().bytes, GetParam().maximum), GetParam().text);
}

// The limit of 200 is longer than the texts it goes with, so those cases test escaping alone. In
// the last two, 60 bytes against a limit of 30 keep 20 from the front and 10 from the back. The
// two-byte character in the final case fills bytes 20 and 21, so a cut after 20 would split it,
// and the front keeps only 19.
INSTANTIATE_TEST_SUITE_P (Texts, ShownBytes, testing::Values (Shown { "out.wav", 200, "out.wav" }, Shown { "o\xff\xfe.wav", 200, "o\\xff\\xfe.wav" }, Shown { "a\nb\tc\x7f", 200, "a\\x0ab\\x09c\\x7f" }, Shown { "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", 200, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5" }, Shown { "\xc0\xaf", 200, "\\xc0\\xaf" }, // overlong
                                                              Shown { "\xed\xa0\x80", 200, "\\xed\\xa0\\x80" }, // a surrogate
                                                              Shown { "\xc2\x85", 200, "\\xc2\\x85" }, // a C1 control
                                                              Shown { "\xe2\x82", 200, "\\xe2\\x82" }, // cut inside a character
                                                              Shown { std::string (30, 'a') + std::string (30, 'b'), 30, std::string (20, 'a') + "[... 60 bytes in all ...]" + std::string (10, 'b') }, Shown { std::string (19, 'a') + "\xc3\xa9" + std::string (39, 'b'), 30, std::string (19, 'a') + "[... 60 bytes in all ...]" + std::string (10, 'b') }),
                          [] (const testing::TestParamInfo<Shown>& info) { return std::to_string (info.index); });
