// SPDX-License-Identifier: GPL-3.0-or-later

#include "ParameterValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace render
{

namespace
{
    // Text made of spaces alone gives an empty string. Past that check a non-space character
    // exists, so the second search cannot fail: " 700 Hz " keeps 6 characters from index 1.
    std::string trim (const std::string& text)
    {
        const auto* spaces = " \t\r\n";
        const auto first = text.find_first_not_of (spaces);

        if (first == std::string::npos)
            return {};

        return text.substr (first, text.find_last_not_of (spaces) - first + 1);
    }

    bool equalsIgnoringCase (const std::string& a, const std::string& b)
    {
        // Comparing the sizes first keeps std::equal from reading past the end of b.
        return a.size() == b.size()
               && std::equal (a.begin(), a.end(), b.begin(), [] (char x, char y) {
                      // The casts are needed because std::tolower is undefined for negative
                      // values, which bytes of non-ASCII text can be where char is signed.
                      return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y);
                  });
    }

    std::string numberText (double value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.10g", value);
        return text;
    }

    // Non-negative floats order like their bit patterns, so bisecting the bits
    // finds the exact float at which a display text changes.
    uint32_t bitsOf (float x) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    float floatOf (uint32_t bits) noexcept
    {
        float x;
        std::memcpy (&x, &bits, sizeof (x));
        return x;
    }

    float previousFloat (float x) noexcept
    {
        // Taking one from the bits gives the neighbouring float below. Zero is kept as it is,
        // since its bits would wrap round to a NaN pattern.
        return x > 0.0f ? floatOf (bitsOf (x) - 1) : 0.0f;
    }

    // Positions run from 0 to 1, so 2 cannot be mistaken for a found one; callers compare with it
    // exactly.
    constexpr float noPoint = 2.0f;
}

//==============================================================================
Assignment parseAssignment (const std::string& text)
{
    const auto equals = text.find ('=');
    // The first '=' splits the text, so a value may itself contain one. Without any '=', the whole
    // text lands here and the next check refuses it.
    const auto name = trim (text.substr (0, equals));

    if (equals == std::string::npos || name.empty())
        throw ParameterError ("\"" + text + "\": expected NAME=VALUE, for example \"Frequency=700 Hz\"");

    Assignment assignment { name, trim (text.substr (equals + 1)) };

    if (assignment.value.empty())
        throw ParameterError (name + ": no value given after '='");

    return assignment;
}

// Splits a text into number and unit: "1.50 kHz" gives 1500, unit "Hz", 2 decimals and scale 1000.
// Returns nothing when the text does not begin with a finite number.
std::optional<Quantity> parseQuantity (const std::string& text)
{
    const auto trimmed = trim (text);
    const char* begin = trimmed.data();
    const char* end = begin + trimmed.size();

    // std::from_chars takes a minus sign but no plus sign, so a plus is skipped by hand.
    if (begin != end && *begin == '+')
        ++begin;

    Quantity quantity;
    const auto result = std::from_chars (begin, end, quantity.number);

    // std::from_chars also reads "inf" and "nan"; refusing them makes a display such as "-inf"
    // count as a word.
    if (result.ec != std::errc() || ! std::isfinite (quantity.number))
        return std::nullopt;

    if (const auto* point = std::find (begin, result.ptr, '.'); point != result.ptr)
    {
        const auto* digit = point + 1;

        while (digit != result.ptr && *digit >= '0' && *digit <= '9')
            ++digit;

        quantity.decimals = (int) (digit - point - 1);
    }

    quantity.unit = trim (std::string (result.ptr, end));

    if (equalsIgnoringCase (quantity.unit, "khz"))
    {
        // The decimals still count digits as written in kHz; the scale lets learn() turn them into
        // a step in Hz.
        quantity.number *= 1000.0;
        quantity.scale = 1000.0;
        quantity.unit = "Hz";
    }
    else if (equalsIgnoringCase (quantity.unit, "hz"))
    {
        quantity.unit = "Hz";
    }

    return quantity;
}

// Sorts a value by its form alone: "@0.5" is normalized, "50%" a position, "700 Hz" a quantity,
// "off" a text. Ranges and units are checked later, in toNormalized().
UserValue parseUserValue (const std::string& parameterName, const std::string& text)
{
    UserValue value;
    value.written = trim (text);

    if (value.written.empty())
        throw ParameterError (parameterName + ": no value given");

    if (value.written.front() == '@')
    {
        const auto quantity = parseQuantity (value.written.substr (1));

        if (! quantity || ! quantity->unit.empty())
            throw ParameterError (parameterName + ": \"" + value.written
                                  + "\" is not a normalized value; write @ and a number from 0 to 1");

        value.kind = UserValue::Kind::normalized;
        value.number = quantity->number;
        return value;
    }

    if (const auto quantity = parseQuantity (value.written))
    {
        value.kind = quantity->unit == "%" ? UserValue::Kind::position : UserValue::Kind::quantity;
        value.number = quantity->number;
        value.unit = value.kind == UserValue::Kind::position ? std::string() : quantity->unit;
        return value;
    }

    value.kind = UserValue::Kind::text;
    return value;
}

//==============================================================================
ParameterScale::ParameterScale (std::string name, Probe p)
    : parameterName (std::move (name)), probe (std::move (p))
{
}

// Each position is probed at most once and its trimmed text kept. The searches below ask for the
// same points repeatedly and rely on this.
const std::string& ParameterScale::textAt (float x)
{
    auto found = texts.find (x);

    if (found == texts.end())
        found = texts.emplace (x, trim (probe (x))).first;

    return found->second;
}

void ParameterScale::learn()
{
    if (learnt)
        return;

    // Set before the work, so the search is not repeated for a parameter that turns out not to be
    // numeric.
    learnt = true;
    numeric = findNumericSpan();

    if (! numeric)
        return;

    // Both can be dereferenced unchecked, because a numeric span has a number at each end.
    const auto low = parseQuantity (textAt (lowX));
    const auto high = parseQuantity (textAt (highX));

    displayUnit = low->unit;
    // With numbers that fall as the position rises, -1 makes shown() rise all the same, which the
    // bisections depend on.
    orientation = high->number >= low->number ? 1.0 : -1.0;

    // A value within half a display step beyond an end is that end: "1.4" is
    // all a user can read of a maximum of 1.4142.
    lowTolerance = 0.5 * std::pow (10.0, -low->decimals) * low->scale;
    // For example, "20.0 kHz" has one decimal and scale 1000, so the tolerance is 0.5 * 0.1 * 1000
    // = 50 Hz.
    highTolerance = 0.5 * std::pow (10.0, -high->decimals) * high->scale;
}

// The unit is passed in because displayUnit is not set until the span has been found.
bool ParameterScale::showsNumberAt (float x, const std::string& unit)
{
    const auto quantity = parseQuantity (textAt (x));
    return quantity && equalsIgnoringCase (quantity->unit, unit);
}

bool ParameterScale::findNumericSpan()
{
    const auto low = parseQuantity (textAt (0.0f));
    const auto high = parseQuantity (textAt (1.0f));

    // Numbers at both ends settle it without sampling: the parameter is numeric if their units
    // agree.
    if (low && high)
        return equalsIgnoringCase (low->unit, high->unit);

    // An end that shows a word ("-inf", "off") instead of a number: the
    // numbers run, in one stretch, between the first and the last point that
    // shows one, found by sampling and then exactly by bisection.
    constexpr int samples = 64;
    const auto sample = [] (int i) { return (float) i / (float) samples; };
    std::string unit;
    int first = -1, last = -1;

    if (low || high)
        unit = (low ? low : high)->unit;

    for (int i = 0; i <= samples; ++i)
    {
        const auto quantity = parseQuantity (textAt (sample (i)));

        if (! quantity)
            continue;

        if (first < 0 && ! low && ! high)
            unit = quantity->unit;

        // A second unit, or a number after a gap of words, means there is no single stretch to
        // interpolate in.
        if (! equalsIgnoringCase (quantity->unit, unit) || (first >= 0 && i != last + 1))
            return false;

        first = first < 0 ? i : first;
        last = i;
    }

    if (first < 0 || last == first)
        return false;

    const auto numberAt = [this, &unit] (float x) { return showsNumberAt (x, unit); };
    const auto wordAt = [this, &unit] (float x) { return ! showsNumberAt (x, unit); };

    // If samples 0 to 2 show words and 3 the first number, the exact start lies between samples 2
    // and 3, and bisection finds the first float that shows a number.
    lowX = first == 0 ? 0.0f : firstWhere (sample (first - 1), sample (first), numberAt);
    // At this end the bisection finds the first float that shows a word; the float just below it
    // is the last number.
    highX = last == samples ? 1.0f : previousFloat (firstWhere (sample (last), sample (last + 1), wordAt));
    return true;
}

bool ParameterScale::isNumeric()
{
    learn();
    return numeric;
}

std::string ParameterScale::unit()
{
    learn();
    return displayUnit;
}

std::string ParameterScale::rangeText()
{
    // This takes the texts at 0 and 1, not at the ends of the numeric span, so an end word appears
    // as well: "-inf .. 6 dB".
    const auto low = textAt (0.0f), high = textAt (1.0f);
    return low == high ? "always " + low : low + " .. " + high;
}

double ParameterScale::shown (float x)
{
    const auto quantity = parseQuantity (textAt (x));

    // NaN fails every ordered comparison, so a point without a fitting number never satisfies a
    // search condition.
    if (! quantity || ! equalsIgnoringCase (quantity->unit, displayUnit))
        return std::nan ("");

    return quantity->number * orientation;
}

// Requires 0 <= from < to, with the condition false at from, true at to and changing once between;
// neither end is tested. Low stays false and high true until they are neighbours, about 30 steps
// for the whole range 0 to 1.
float ParameterScale::firstWhere (float from, float to, const std::function<bool (float)>& holds)
{
    uint32_t low = bitsOf (from), high = bitsOf (to);

    while (high - low > 1)
    {
        const auto middle = low + (high - low) / 2;
        (holds (floatOf (middle)) ? high : low) = middle;
    }

    return floatOf (high);
}

// With texts 1, 2, 3 and v = 2, this gives the first float that shows 2, or with strictlyAbove the
// first that shows 3. The ends are tested first, since firstWhere() needs a false and a true one.
float ParameterScale::firstAtLeast (double v, bool strictlyAbove)
{
    const auto holds = [&] (float x) {
        const auto s = shown (x);
        return strictlyAbove ? s > v : s >= v;
    };

    if (holds (lowX))
        return lowX;

    if (! holds (highX))
        return noPoint;

    return firstWhere (lowX, highX, holds);
}

// Expects the first float of a plateau, a stretch with one text. Where 1.4 turns into 1.5, the
// knot's value is 1.45.
ParameterScale::Knot ParameterScale::knotAt (float firstOfPlateau)
{
    if (firstOfPlateau <= lowX)
        return endKnot (false);

    // The text changes between these two neighbouring floats, where the true
    // value crosses the midpoint of the two texts' numbers.
    return { firstOfPlateau, 0.5 * (shown (previousFloat (firstOfPlateau)) + shown (firstOfPlateau)) };
}

ParameterScale::Knot ParameterScale::nextKnotAbove (float x)
{
    const auto next = firstAtLeast (shown (x), true);
    return next == noPoint ? endKnot (true) : knotAt (next);
}

ParameterScale::Knot ParameterScale::endKnot (bool high)
{
    auto& cached = high ? highEnd : lowEnd;

    if (cached)
        return *cached;

    // The text at an end says only that the true value rounds to it ("1.4" for
    // 1.4142), so the end is extrapolated from the two nearest knots and kept
    // within the text's rounding.
    const float endX = high ? highX : lowX;
    const auto text = shown (endX);
    Knot end { endX, text };

    const auto firstAbove = firstAtLeast (shown (lowX), true);
    const auto lastPlateau = firstAtLeast (shown (highX), false);

    // With a single plateau there is no slope to extend, and the end keeps the number of its text.
    if (firstAbove != noPoint && lastPlateau > lowX)
    {
        // knotAt() is not used here, as it can call endKnot() again before the result is cached.
        const auto pointAt = [this] (float x) { return Knot { x, 0.5 * (shown (previousFloat (x)) + shown (x)) }; };
        Knot a, b;

        if (high)
        {
            b = pointAt (lastPlateau);
            const auto before = firstAtLeast (shown (previousFloat (lastPlateau)), false);
            // With only two plateaus there is no earlier change of text, so the low end itself
            // serves as the second point.
            a = before > lowX ? pointAt (before) : Knot { lowX, shown (lowX) };
        }
        else
        {
            a = pointAt (firstAbove);
            const auto after = firstAtLeast (shown (firstAbove), true);
            b = after != noPoint ? pointAt (after) : Knot { highX, shown (highX) };
        }

        // The points coincide when the second plateau starts at highX itself; valueOnLine() would
        // then divide by zero.
        if (b.x > a.x)
        {
            const auto range = high ? highTolerance : lowTolerance;
            // Knots of 1.25 at 0.90 and 1.35 at 0.96 extend to about 1.417 at 1. With the text
            // "1.4" the result must stay within 1.35 to 1.45.
            end.value = std::clamp (valueOnLine (a, b, endX), text - range, text + range);
        }
    }

    cached = end;
    return end;
}

double ParameterScale::valueOnLine (const Knot& a, const Knot& b, double x) const
{
    const auto t = (x - a.x) / (double) (b.x - a.x);
    const auto trueA = a.value * orientation, trueB = b.value * orientation;

    // Frequencies are taken as logarithmic: halfway between 100 and 10000 Hz lies 1000 Hz. The
    // test uses the values without orientation, since a falling scale stores them negated.
    if (displayUnit == "Hz" && trueA > 0.0 && trueB > 0.0)
        return trueA * std::pow (trueB / trueA, t) * orientation;

    return a.value + t * (b.value - a.value);
}

double ParameterScale::interpolate (const Knot& a, const Knot& b, double v) const
{
    // Equal values would divide by zero below.
    if (a.value == b.value)
        return a.x;

    double t = (v - a.value) / (b.value - a.value);

    const auto trueA = a.value * orientation, trueB = b.value * orientation, trueV = v * orientation;

    // The inverse of valueOnLine(): 1000 between 100 and 10000 Hz gives t = 0.5, where the linear
    // formula gives about 0.09.
    if (displayUnit == "Hz" && trueA > 0.0 && trueB > 0.0 && trueV > 0.0)
        t = std::log (trueV / trueA) / std::log (trueB / trueA);

    return a.x + t * (b.x - a.x);
}

float ParameterScale::toNormalized (const std::string& written)
{
    return toNormalized (parseUserValue (parameterName, written));
}

float ParameterScale::toNormalized (const UserValue& value)
{
    learn();

    switch (value.kind)
    {
        case UserValue::Kind::normalized:
            if (value.number < 0.0 || value.number > 1.0)
                fail ("@" + numberText (value.number) + " is outside @0 .. @1");

            return (float) value.number;

        case UserValue::Kind::text:
            if (! numeric)
                return matchText (value.written);

            if (const auto end = endWord (value.written))
                return *end;

            // fail() throws, so control does not run on into the cases below.
            fail ("\"" + value.written + "\" is not a value; give a number with its unit ("
                  + rangeText() + "), a position 0 .. 100 or @0 .. @1");

        case UserValue::Kind::position:
        case UserValue::Kind::quantity:
            break;
    }

    // A bare number is a position if the parameter shows a unit, but the value itself if its
    // numbers have none. So "50" means halfway on a dB scale.
    const bool isPosition = value.kind == UserValue::Kind::position
                            || (value.unit.empty() && ! displayUnit.empty())
                            || ! numeric;

    if (isPosition)
    {
        if (value.number < 0.0 || value.number > 100.0)
        {
            // Someone who types "700" for a frequency gets the hint to write "700 Hz".
            const auto hint = value.kind == UserValue::Kind::quantity && ! displayUnit.empty()
                                  ? "; write \"" + numberText (value.number) + " " + displayUnit + "\" for a value in " + displayUnit
                                  : std::string();
            fail ("position " + numberText (value.number) + " is outside 0 .. 100 (its values: " + rangeText() + ")" + hint);
        }

        return (float) (value.number / 100.0);
    }

    if (! equalsIgnoringCase (value.unit, displayUnit))
        fail ("unit \"" + value.unit + "\" does not fit its values " + rangeText());

    const auto target = value.number * orientation;
    const auto low = shown (lowX), high = shown (highX);

    // With a top text of "1.4", 1.44 is accepted and 1.46 refused.
    if (target < low - lowTolerance || target > high + highTolerance)
        fail (value.written + " is outside its range " + rangeText() + numbersText());

    // The ends themselves as extrapolated: "1.4" may be a point below a true
    // maximum of 1.4142 rather than the maximum.
    if (target <= endKnot (false).value)
        return lowX;

    if (target >= endKnot (true).value)
        return highX;

    const auto first = firstAtLeast (target, false);

    // Above the top text but below the extrapolated top: within the last plateau.
    if (first == noPoint)
        return std::clamp ((float) interpolate (knotAt (firstAtLeast (shown (highX), false)), endKnot (true), target),
                           lowX, highX);

    // With texts 1, 2, 3, a target of 2.2 first finds the plateau of 3, whose knot is 2.5. That
    // lies above the target, so the pair becomes 1.5 and 2.5 and t is 0.7. A target of 2 finds
    // knot 1.5 and takes 2.5 as the upper one.
    const auto knot = knotAt (first);
    Knot below = knot, above = knot;

    if (knot.value > target)
        below = knotAt (firstAtLeast (shown (previousFloat (first)), false));
    else
        above = nextKnotAbove (first);

    return std::clamp ((float) interpolate (below, above, target), lowX, highX);
}

// The way back from toNormalized(), finer than the text: a quarter of the way through a plateau
// between knots 1.5 and 2.5 gives 1.75. Gives nothing where the display shows a word.
std::optional<double> ParameterScale::valueAt (float x)
{
    learn();

    if (! numeric)
        return std::nullopt;

    const auto here = shown (x);

    if (std::isnan (here))
        return std::nullopt;

    const auto left = knotAt (firstAtLeast (here, false));
    const auto right = nextKnotAbove (x);

    // A display that never changes has no line to read from, so its own number is returned.
    if (right.x <= left.x || right.value == left.value)
        return here * orientation;

    return valueOnLine (left, right, x) * orientation;
}

std::optional<float> ParameterScale::endWord (const std::string& written)
{
    for (const auto end : { 0.0f, 1.0f })
    {
        // An end inside the numeric span shows a number, so it has no word to match.
        if (end >= lowX && end <= highX)
            continue;

        const auto& word = textAt (end);

        // The unit may follow the word, so "-inf dB" matches a display of "-inf".
        if (equalsIgnoringCase (written, word) || equalsIgnoringCase (written, word + " " + displayUnit))
            return end;
    }

    return std::nullopt;
}

std::string ParameterScale::numbersText()
{
    // When the numbers fill the whole range, rangeText() already names both ends.
    if (lowX == 0.0f && highX == 1.0f)
        return {};

    return " (numbers from " + textAt (lowX) + " to " + textAt (highX) + ")";
}

float ParameterScale::matchText (const std::string& written)
{
    constexpr int steps = 200;
    std::vector<int> matches;
    std::vector<std::string> seen;

    for (int i = 0; i <= steps; ++i)
    {
        const auto& text = textAt ((float) i / (float) steps);

        // Up to six different texts are kept, to be listed if nothing matches.
        if (equalsIgnoringCase (text, written))
            matches.push_back (i);
        else if (seen.size() < 6 && std::find (seen.begin(), seen.end(), text) == seen.end())
            seen.push_back (text);
    }

    if (matches.empty())
    {
        std::string shownTexts;

        for (const auto& text : seen)
            shownTexts += (shownTexts.empty() ? "\"" : ", \"") + text + "\"";

        fail ("\"" + written + "\" is not one of its values (it shows " + shownTexts
              + "; give a number with its unit, a position 0 .. 100 or @0 .. @1)");
    }

    // The middle match keeps away from the points where the text changes: "on" at steps 100 to 200
    // gives step 150, or 0.75.
    return (float) matches[matches.size() / 2] / (float) steps;
}

void ParameterScale::fail (const std::string& what)
{
    throw ParameterError (parameterName + ": " + what);
}

} // namespace render
