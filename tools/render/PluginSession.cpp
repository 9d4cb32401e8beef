// SPDX-License-Identifier: GPL-3.0-or-later

#include "PluginSession.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace render
{

namespace
{
    // Gives access to a loaded effect's parameters by name and in the units it displays. A name is
    // looked up to an index, and the ParameterScale for that index turns written values into
    // normalized ones by moving the live parameter and reading its text. Because of that, the
    // methods that probe hold a ValueKeeper, which restores the value when they return or throw.
    // Scales are made on first use and kept for the life of the session.
    std::string lowerCase (std::string text)
    {
        for (auto& c : text)
            c = (char) std::tolower ((unsigned char) c);

        return text;
    }

    // Probing moves the parameter; this puts it back whatever happens.
    struct ValueKeeper
    {
        ValueKeeper (HostedPlugin& p, int i) : plugin (p), index (i), value (p.getParameter (i)) {}
        ~ValueKeeper() { plugin.setParameter (index, value); }

        ValueKeeper (const ValueKeeper&) = delete;
        ValueKeeper& operator= (const ValueKeeper&) = delete;

        HostedPlugin& plugin;
        int index;
        float value;
    };
}

PluginSession::PluginSession (std::unique_ptr<HostedPlugin> loaded, double sampleRate, int blockSize)
    : effect (std::move (loaded)), rate (sampleRate), maxBlock (blockSize)
{
    // A negative count would turn into a huge size in the cast below.
    const auto count = std::max (0, effect->numParameters());
    scales.resize ((size_t) count);

    for (int i = 0; i < count; ++i)
        names.push_back (effect->parameterName (i));
}

// The first match wins when names differ only in letter case or are repeated.
std::optional<int> PluginSession::parameterNamed (const std::string& name)
{
    const auto wanted = lowerCase (name);

    for (size_t i = 0; i < names.size(); ++i)
        if (lowerCase (names[i]) == wanted)
            return (int) i;

    return std::nullopt;
}

int PluginSession::findParameter (const std::string& name)
{
    if (const auto index = parameterNamed (name))
        return *index;

    std::string known;

    for (const auto& n : names)
        known += (known.empty() ? "\"" : ", \"") + n + "\"";

    throw ParameterError ("unknown parameter \"" + name + "\"; the module has "
                          + (known.empty() ? std::string ("none") : known));
}

// Expects an index from the name lookup; it is not range-checked. The probe leaves the parameter
// wherever it last set it, so callers hold a ValueKeeper around its use.
ParameterScale& PluginSession::scale (int index)
{
    auto& slot = scales[(size_t) index];

    if (slot == nullptr)
    {
        // The lambda captures this, so the session must stay at the same address as long as its
        // scales are used.
        slot = std::make_unique<ParameterScale> (names[(size_t) index], [this, index] (float x) {
            effect->setParameter (index, x);
            return displayText (index);
        });
    }

    return *slot;
}

std::string PluginSession::displayText (int index)
{
    // Many modules show the unit as a separate label; ours carry it in the text.
    auto text = effect->parameterDisplay (index);
    const auto label = effect->parameterLabel (index);

    // A text that has its own unit, or is no number, such as "Off", stays as it is.
    if (! label.empty())
        if (const auto quantity = parseQuantity (text); quantity && quantity->unit.empty())
            text += " " + label;

    return text;
}

float PluginSession::resolve (int index, const std::string& written)
{
    // Destroyed after the result is computed, so the probing is undone even when toNormalized
    // throws.
    ValueKeeper keeper (*effect, index);
    return scale (index).toNormalized (written);
}

bool PluginSession::isReadOnly (int index)
{
    ValueKeeper keeper (*effect, index);
    effect->setParameter (index, 0.0f);
    const auto low = effect->getParameter (index);
    const auto lowText = effect->parameterDisplay (index);
    effect->setParameter (index, 1.0f);
    // Both must stay the same: a parameter whose value moves while its text does not still counts
    // as settable.
    return effect->getParameter (index) == low && effect->parameterDisplay (index) == lowText;
}

int PluginSession::findSettable (const std::string& name, const char* option)
{
    const auto index = findParameter (name);

    if (isReadOnly (index))
        throw ParameterError (names[(size_t) index] + " is read-only: " + option + " cannot change it");

    return index;
}

// Everything that can refuse the text comes before setParameter, so a bad name or value leaves the
// parameter where it was.
int PluginSession::apply (const std::string& text)
{
    const auto assignment = parseAssignment (text);
    const auto index = findSettable (assignment.name, "--set");
    const auto normalized = resolve (index, assignment.value);
    effect->setParameter (index, normalized);
    return index;
}

std::optional<double> PluginSession::shownValue (int index)
{
    ValueKeeper keeper (*effect, index);
    // keeper.value was read before any probing, so it is the setting to describe even if learning
    // the scale moves the parameter.
    return scale (index).valueAt (keeper.value);
}

std::string PluginSession::shownUnit (int index)
{
    ValueKeeper keeper (*effect, index);
    return scale (index).unit();
}

std::string PluginSession::describeParameters()
{
    std::string lines;
    char line[512];

    for (int i = 0; i < (int) names.size(); ++i)
    {
        // Text and value are read before the range is probed, so they show the current setting.
        const auto text = displayText (i);
        const auto normalized = effect->getParameter (i);
        std::string range;

        {
            // The inner block ends the keeper's life here, putting the parameter back before the
            // next one is handled.
            ValueKeeper keeper (*effect, i);
            range = scale (i).rangeText();
        }

        // The widths are minimums: a longer name pushes the columns to the right and is not cut by
        // its field.
        std::snprintf (line, sizeof (line), "%3d  %-16s  %-28s  @%.6f  range %s\n",
                       i, names[(size_t) i].c_str(), text.c_str(), (double) normalized, range.c_str());
        lines += line;
    }

    return lines;
}

std::vector<float> PluginSession::snapshot()
{
    std::vector<float> values;

    for (int i = 0; i < (int) names.size(); ++i)
        values.push_back (effect->getParameter (i));

    return values;
}

void PluginSession::restore (const std::vector<float>& values)
{
    // Stops at the shorter of the two lists, so a short snapshot leaves the remaining parameters
    // alone.
    for (size_t i = 0; i < values.size() && i < names.size(); ++i)
        effect->setParameter ((int) i, values[i]);
}

void PluginSession::process (float* const* inputs, float* const* outputs, int numSamples)
{
    effect->process (inputs, outputs, numSamples);
}

} // namespace render
