// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <optional>

namespace formathost
{

enum class Form
{
    vst3,
    lv2
};

const char* nameOf (Form form) noexcept;

/** The form of a plug-in a host has found. */
Form formOf (const juce::PluginDescription& description);

/** The form a path names: a .vst3 bundle, or an LV2 bundle (a folder with a
    manifest.ttl); nothing for anything else. */
std::optional<Form> formOfBundle (const juce::File& path);

/** JUCE's own VST3 and LV2 hosting. Needs JUCE's message manager on the
    thread that makes and uses it. */
class FormatHost
{
public:
    FormatHost();
    ~FormatHost();

    /** The plug-ins that a .vst3 bundle or an LV2 bundle folder holds. */
    juce::OwnedArray<juce::PluginDescription> findInBundle (Form form, const juce::File& bundle);

    /** The LV2 plug-in of this URI in the folders' bundles or the default
        ones, or nothing. */
    std::optional<juce::PluginDescription> findLv2 (const juce::String& uri, const juce::FileSearchPath& folders);

    /** A new instance, stereo where it can be, prepared at this rate and
        largest block; null with error set when it cannot be made. */
    std::unique_ptr<juce::AudioPluginInstance> create (const juce::PluginDescription& description, double sampleRate,
                                                       int blockSize, juce::String& error);

    /** The folders searched for LV2 plug-ins: those of LV2_PATH, then the
        usual ones (which JUCE's LV2 hosting always reads). */
    juce::FileSearchPath lv2SearchPath();

    juce::AudioPluginFormat& formatOf (Form form) noexcept;

    /** The unit symbol ("Hz") of each control input port of an LV2
        plug-in, by the port's name, as its description gives it; JUCE's
        hosting shows none. Ports without a unit are left out.
    */
    std::map<juce::String, juce::String> lv2UnitsOf (const juce::String& uri);

private:
    std::optional<std::map<juce::String, juce::String>> lv2UnitsOf (const juce::String& uri, const juce::FileSearchPath& folders);

    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    juce::File linkFolder; // links to the LV2 bundles loaded by path

    JUCE_DECLARE_NON_COPYABLE (FormatHost)
};

} // namespace formathost
