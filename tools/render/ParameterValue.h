// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Turning what a user writes ("700 Hz", "50", "@0.25") into the normalized
// value a VST2 host sends. A VST2 module tells its host only names, display
// texts and normalized values, so the mapping is read off the module's own
// display texts: a display text that rounds to d decimals changes exactly
// where the true value crosses a rounding midpoint, so the points where the
// text changes are exact samples (knots) of the curve, found by bisection.
// Between two neighbouring knots the curve is interpolated (in log for Hz).

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace render
{

/** A parameter name or value the tool cannot use; the message is one line
    that names the parameter. */
class ParameterError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** "Name=VALUE", split at the first '=' and trimmed. */
struct Assignment
{
    std::string name;
    std::string value;
};

/** Throws ParameterError when there is no '=' or no name. */
Assignment parseAssignment (const std::string& text);

/** A number with the unit written after it ("748.3 Hz", "1.4 kHz", "0.7").
    kHz is read as Hz times 1000; other units are kept as written. */
struct Quantity
{
    double number = 0.0;
    std::string unit;
    int decimals = 0; // digits after the decimal point as written
    double scale = 1.0; // factor the unit prefix applied (1000 for kHz)
};

/** Empty if the text does not start with a number. */
std::optional<Quantity> parseQuantity (const std::string& text);

/** A value as the user writes it. */
struct UserValue
{
    enum class Kind
    {
        normalized, // "@0.5": sent as it is
        position, // "50" (display has a unit) or "50%": 0..100 along the control
        quantity, // "700 Hz", or "0.7" when the display has no unit
        text // anything else: matched against the display texts
    };

    Kind kind = Kind::text;
    double number = 0.0;
    std::string unit;
    std::string written;
};

/** Reads a value written by the user; the kind of a bare number is decided
    later, against the parameter's display. Throws ParameterError for an empty
    or malformed "@" value. */
UserValue parseUserValue (const std::string& parameterName, const std::string& text);

/** The mapping between one parameter's normalized values and the values its
    display texts show, learnt by probing the module. */
class ParameterScale
{
public:
    /** Sets the parameter to a normalized value and returns its display text. */
    using Probe = std::function<std::string (float normalized)>;

    ParameterScale (std::string parameterName, Probe probe);

    /** The normalized value for what the user wrote. Throws ParameterError
        (naming the parameter and its range) for values it cannot place. */
    float toNormalized (const std::string& written);

    /** The shown quantity at a normalized value, interpolated between the
        knots around it; empty if the display is not a number. */
    std::optional<double> valueAt (float normalized);

    /** True when the display texts are numbers. */
    bool isNumeric();

    /** The unit of the display texts ("Hz" for Hz and kHz; may be empty). */
    std::string unit();

    /** "400.0 Hz .. 1.4 kHz" (display texts at 0 and 1). */
    std::string rangeText();

    const std::string& name() const noexcept { return parameterName; }

private:
    struct Knot
    {
        float x;
        double value;
    };

    const std::string& textAt (float x);
    bool showsNumberAt (float x, const std::string& unit);
    bool findNumericSpan();
    double shown (float x); // oriented display number (rising with x)
    float firstWhere (float from, float to, const std::function<bool (float)>& holds);
    float firstAtLeast (double v, bool strictlyAbove);
    Knot knotAt (float firstOfPlateau);
    Knot nextKnotAbove (float x);
    Knot endKnot (bool high);
    double valueOnLine (const Knot& a, const Knot& b, double x) const;
    double interpolate (const Knot& a, const Knot& b, double v) const;
    float toNormalized (const UserValue&);
    float matchText (const std::string& written);
    std::optional<float> endWord (const std::string& written);
    std::string numbersText();
    [[noreturn]] void fail (const std::string& what);

    std::string parameterName;
    Probe probe;
    std::map<float, std::string> texts;
    double orientation = 1.0;
    bool learnt = false;
    bool numeric = false;
    std::string displayUnit;
    double lowTolerance = 0.0, highTolerance = 0.0;
    std::optional<Knot> lowEnd, highEnd;
    float lowX = 0.0f, highX = 1.0f; // where the display shows numbers

    void learn();
};

} // namespace render
