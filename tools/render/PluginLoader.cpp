// SPDX-License-Identifier: GPL-3.0-or-later

#include "PluginLoader.h"

#include "FormPlugin.h"
#include "RawVst2Plugin.h"

namespace render
{

// Chooses how a plug-in is hosted: an LV2 URI takes precedence over the path, a bundle path goes
// to FormPlugin, and any other path goes to RawVst2Plugin.
bool isBundlePath (const std::string& path)
{
    // A bundle that is missing is still named as one, to be refused as one.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    // The extension decides first; a folder with another name is judged by formOfBundle.
    return file.hasFileExtension ("vst3;lv2") || formathost::formOfBundle (file).has_value();
}

std::unique_ptr<HostedPlugin> loadPlugin (const std::string& modulePath, const std::string& lv2Uri,
                                          double sampleRate, int blockSize)
{
    std::unique_ptr<HostedPlugin> plugin;

    if (! lv2Uri.empty())
        plugin = std::make_unique<FormPlugin> (FormPlugin::Choice { {}, lv2Uri }, sampleRate, blockSize);
    else if (isBundlePath (modulePath))
        plugin = std::make_unique<FormPlugin> (FormPlugin::Choice { modulePath, {} }, sampleRate, blockSize);
    else
        plugin = std::make_unique<RawVst2Plugin> (modulePath, sampleRate, blockSize);

    // Checked here once for all three ways of loading; the throw also destroys the plug-in just
    // made.
    if (plugin->numOutputs() <= 0)
        throw vst2::HostError ("module " + (lv2Uri.empty() ? modulePath : lv2Uri) + " has no audio outputs");

    return plugin;
}

} // namespace render
