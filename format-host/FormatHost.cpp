// SPDX-License-Identifier: GPL-3.0-or-later

#include "FormatHost.h"

#include <lilv/lilv.h>

namespace formathost
{

namespace
{
    /** The plug-in URIs that a bundle's own description names, read by a
        world that loads nothing else. */
    juce::StringArray lv2UrisIn (const juce::File& bundle)
    {
        juce::StringArray uris;
        auto* world = lilv_world_new();
        const auto path = juce::File::addTrailingSeparator (bundle.getFullPathName());
        auto* bundleUri = lilv_new_file_uri (world, nullptr, path.toRawUTF8());
        lilv_world_load_bundle (world, bundleUri);

        const auto* plugins = lilv_world_get_all_plugins (world);

        for (auto i = lilv_plugins_begin (plugins); ! lilv_plugins_is_end (plugins, i); i = lilv_plugins_next (plugins, i))
            uris.add (lilv_node_as_uri (lilv_plugin_get_uri (lilv_plugins_get (plugins, i))));

        lilv_node_free (bundleUri);
        lilv_world_free (world);
        return uris;
    }
}

const char* nameOf (Form form) noexcept
{
    return form == Form::vst3 ? "VST3" : "LV2";
}

Form formOf (const juce::PluginDescription& description)
{
    return description.pluginFormatName == juce::LV2PluginFormat::getFormatName() ? Form::lv2 : Form::vst3;
}

std::optional<Form> formOfBundle (const juce::File& path)
{
    if (path.hasFileExtension ("vst3") && path.isDirectory())
        return Form::vst3;

    if (path.getChildFile ("manifest.ttl").existsAsFile())
        return Form::lv2;

    return std::nullopt;
}

FormatHost::FormatHost() = default;

FormatHost::~FormatHost()
{
    if (linkFolder.isDirectory())
        linkFolder.deleteRecursively (false);
}

juce::AudioPluginFormat& FormatHost::formatOf (Form form) noexcept
{
    if (form == Form::vst3)
        return vst3;

    return lv2;
}

juce::OwnedArray<juce::PluginDescription> FormatHost::findInBundle (Form form, const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;

    if (form == Form::vst3)
    {
        vst3.findAllTypesForFile (found, bundle.getFullPathName());
        return found;
    }

    // JUCE's LV2 hosting knows plug-ins by URI in the bundles it has loaded,
    // and loads every bundle in a folder: this one alone, through a link in
    // a folder of its own, leaves the bundle's neighbours unread.
    if (! linkFolder.isDirectory())
        linkFolder = juce::File::createTempFile ("lv2-bundles");

    if (! linkFolder.isDirectory() && ! linkFolder.createDirectory())
        return found;

    const auto link = linkFolder.getNonexistentChildFile (bundle.getFileNameWithoutExtension(), ".lv2", false);

    if (! bundle.createSymbolicLink (link, false))
        return found;

    lv2.searchPathsForPlugins (juce::FileSearchPath (linkFolder.getFullPathName()), false, false);

    for (const auto& uri : lv2UrisIn (bundle))
        lv2.findAllTypesForFile (found, uri);

    return found;
}

juce::FileSearchPath FormatHost::lv2SearchPath()
{
    auto folders = lv2.getDefaultLocationsToSearch();

    if (const auto* path = std::getenv ("LV2_PATH"); path != nullptr && *path != 0)
    {
        juce::FileSearchPath given (juce::String (path).replaceCharacter (':', ';'));
        given.addPath (folders);
        return given;
    }

    return folders;
}

std::optional<juce::PluginDescription> FormatHost::findLv2 (const juce::String& uri, const juce::FileSearchPath& folders)
{
    // JUCE's LV2 hosting loads the default folders as it starts; loaded
    // again, each of their plug-ins would be warned about.
    const auto defaults = lv2.getDefaultLocationsToSearch();
    juce::FileSearchPath others;

    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        bool isDefault = false;

        for (int d = 0; d < defaults.getNumPaths(); ++d)
            isDefault = isDefault || defaults[d] == folders[i];

        if (! isDefault)
            others.add (folders[i]);
    }

    if (others.getNumPaths() > 0)
        lv2.searchPathsForPlugins (others, false, false);

    juce::OwnedArray<juce::PluginDescription> found;
    lv2.findAllTypesForFile (found, uri);

    if (found.isEmpty())
        return std::nullopt;

    return *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> FormatHost::create (const juce::PluginDescription& description,
                                                               double sampleRate, int blockSize, juce::String& error)
{
    auto instance = formatOf (formOf (description)).createInstanceFromDescription (description, sampleRate, blockSize, error);

    if (instance == nullptr)
    {
        if (error.isEmpty())
            error = "the host cannot make an instance";

        return nullptr;
    }

    instance->enableAllBuses();

    // Stereo where the plug-in takes it, else what it has.
    auto layout = instance->getBusesLayout();

    if (layout.inputBuses.size() > 0)
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();

    if (layout.outputBuses.size() > 0)
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();

    instance->setBusesLayout (layout);
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

std::map<juce::String, juce::String> FormatHost::lv2UnitsOf (const juce::String& uri)
{
    // The folders searched, else the bundles loaded by path (each loaded
    // once: lilv warns of a plug-in found twice). LV2's own bundles among
    // the default folders name the units' symbols.
    auto withLinks = lv2.getDefaultLocationsToSearch();
    withLinks.add (linkFolder);

    for (const auto& folders : { lv2SearchPath(), withLinks })
    {
        auto units = lv2UnitsOf (uri, folders);

        if (units)
            return *units;
    }

    return {};
}

std::optional<std::map<juce::String, juce::String>> FormatHost::lv2UnitsOf (const juce::String& uri, const juce::FileSearchPath& folders)
{
    std::optional<std::map<juce::String, juce::String>> units;
    auto* world = lilv_world_new();
    juce::StringArray paths;

    for (int i = 0; i < folders.getNumPaths(); ++i)
        if (folders[i].isDirectory())
            paths.add (folders[i].getFullPathName());

    auto* path = lilv_new_string (world, paths.joinIntoString (":").toRawUTF8());
    lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
    lilv_node_free (path);
    lilv_world_load_all (world);

    auto* pluginUri = lilv_new_uri (world, uri.toRawUTF8());
    auto* unitKey = lilv_new_uri (world, "http://lv2plug.in/ns/extensions/units#unit");
    auto* symbolKey = lilv_new_uri (world, "http://lv2plug.in/ns/extensions/units#symbol");
    auto* controlClass = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
    auto* inputClass = lilv_new_uri (world, LILV_URI_INPUT_PORT);

    if (const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri))
    {
        units.emplace();

        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);

            if (! lilv_port_is_a (plugin, port, controlClass) || ! lilv_port_is_a (plugin, port, inputClass))
                continue;

            auto* unitNodes = lilv_port_get_value (plugin, port, unitKey);
            const auto* unit = unitNodes != nullptr && lilv_nodes_size (unitNodes) > 0 ? lilv_nodes_get_first (unitNodes) : nullptr;
            auto* symbol = unit != nullptr ? lilv_world_get (world, unit, symbolKey, nullptr) : nullptr;
            auto* name = lilv_port_get_name (plugin, port);

            if (symbol != nullptr && name != nullptr && lilv_node_is_string (symbol))
                (*units)[lilv_node_as_string (name)] = juce::String::fromUTF8 (lilv_node_as_string (symbol));

            lilv_node_free (name);
            lilv_node_free (symbol);
            lilv_nodes_free (unitNodes);
        }
    }

    for (auto* node : { pluginUri, unitKey, symbolKey, controlClass, inputClass })
        lilv_node_free (node);

    lilv_world_free (world);
    return units;
}

} // namespace formathost

// The copy of lilv inside JUCE's LV2 hosting loses its plug-in classes when a
// world loads a second time and the path option it was given; both are the
// host's, not a plug-in's. Sanitized builds suppress exactly those, without
// a word on stderr, where programs hosting through this speak to their users.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:lilv_world_load_plugin_classes\n"
           "leak:lilv_world_set_option\n";
}

extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
