// SPDX-License-Identifier: GPL-3.0-or-later

#include "StandaloneApp.h"

#include "JackClientName.h"
#include "JackConnections.h"

#include "plugin-base/StateChunk.h"

#include <cstring>
#include <iostream>

namespace
{
// The chunk in a file: at its start (as the plug-in and the render tool save
// it) or inside it (as in a host's preset file), found by its header.
juce::MemoryBlock stateChunkIn (const juce::MemoryBlock& file, const juce::String& tag)
{
    const auto* bytes = static_cast<const char*> (file.getData());
    const auto size = (int) file.getSize();
    const char magic[] = { 0x56, 0x43, 0x32, 0x21 };

    // Eight bytes must be left at each offset, so the four-byte comparison stays inside the file;
    // a shorter file never enters the loop.
    for (int offset = 0; offset + 8 <= size; ++offset)
    {
        if (std::memcmp (bytes + offset, magic, sizeof (magic)) != 0)
            continue;

        // The header's bytes can turn up by chance in a host's file. A match counts only when XML
        // with the expected tag can be read from it; otherwise the search goes on at the next
        // byte.
        const auto element = marovel::StateChunk::readXml (bytes + offset, size - offset);

        if (element != nullptr && element->getTagName().equalsIgnoreCase (tag))
            return { bytes + offset, (size_t) (size - offset) };
    }

    return {};
}

juce::File settingsFolder()
{
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

    // An unset, empty or relative XDG_CONFIG_HOME falls back to ~/.config.
    return juce::File::isAbsolutePath (xdg) ? juce::File (xdg) : juce::File ("~/.config");
}
}

StandaloneApp::StandaloneApp()
{
    // Comes before all else here: a thread inherits its mask from the one that starts it, and a
    // thread with the signals unblocked would let them end the process without shutdown().
    QuitSignals::block();

    juce::PropertiesFile::Options settings;
    settings.applicationName = getApplicationName();
    settings.filenameSuffix = ".settings";
    settings.folderName = settingsFolder().getFullPathName();
    properties.setStorageParameters (settings);
}

const juce::String StandaloneApp::getApplicationName()
{
    return JucePlugin_Name;
}

const juce::String StandaloneApp::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

bool StandaloneApp::moreThanOneInstanceAllowed()
{
    return true;
}

void StandaloneApp::anotherInstanceStarted (const juce::String&)
{
}

// quit() only asks the message loop to end, so callers return straight after this. shutdown()
// still runs then, with `window` null.
void StandaloneApp::stopWith (int status, const juce::String& message)
{
    (status == 0 ? std::cout : std::cerr) << message << std::flush;
    setApplicationReturnValue (status);
    quit();
}

void StandaloneApp::initialise (const juce::String&)
{
    options = StandaloneOptions::parse (getCommandLineParameterArray());

    // Help goes before errors: "--help --bogus" prints the usage and exits with 0, while "--bogus
    // --help" stops parsing at the first argument and exits with 2.
    if (options.help)
        return stopWith (0, StandaloneOptions::usage());

    if (options.error.isNotEmpty())
        return stopWith (2, "brisvantolumen: " + options.error + "\n");

    juce::MemoryBlock chunk;

    if (options.stateIn != juce::File())
    {
        juce::MemoryBlock file;

        if (! options.stateIn.loadFileAsData (file))
            return stopWith (1, "brisvantolumen: cannot read " + options.stateIn.getFullPathName() + "\n");

        chunk = stateChunkIn (file, JucePlugin_Name);

        if (chunk.isEmpty())
            return stopWith (1, "brisvantolumen: " + options.stateIn.getFullPathName() + " holds no " JucePlugin_Name " state chunk\n");
    }

    // JUCE's window needs a screen to be placed on.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return stopWith (1, "brisvantolumen: no display to show the window on (is DISPLAY set?)\n");

    auto* settings = properties.getUserSettings();

    // Its input is what a filter is for; JUCE's standalone mutes it by default.
    if (! settings->containsKey ("shouldMuteInput"))
        settings->setValue ("shouldMuteInput", false);

    // The name is settled before the window opens the audio device, and the first-run device
    // choice is in the settings before the window reads them.
    JackClientName::choose (options.name.toRawUTF8());
    useJackOnFirstRun (*settings);

    window = std::make_unique<juce::StandaloneFilterWindow> (
        getApplicationName(),
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        settings, false);

    // Applied after the window's constructor, which restores the kept state, so that the file
    // given with --state wins.
    if (! chunk.isEmpty())
        window->getAudioProcessor()->setStateInformation (chunk.getData(), (int) chunk.getSize());

    window->setVisible (true);
    quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });

    if (options.inputs.isEmpty() && options.outputs.isEmpty())
        return;

    // A failed connection is reported but does not stop the app; those that were made are still
    // waited for below.
    const auto error = JackConnections::connect (options.inputs, options.outputs, connectionsMade);

    if (error.isNotEmpty())
        std::cerr << "brisvantolumen: " << error << std::endl;

    if (! connectionsMade.isEmpty())
        startTimer (20);
}

// JUCE's JACK device only plays the ports that are connected, and takes
// new connections in on the message thread a moment later; the line tells
// a script when what it connected is heard.
void StandaloneApp::timerCallback()
{
    auto* device = window != nullptr ? window->getDeviceManager().getCurrentAudioDevice() : nullptr;

    if (device == nullptr || ! device->isPlaying())
        return;

    // True when the first `count` channels are all active. For two ports the mask is (1 << 2) - 1
    // = 3, so bits 0 and 1 must both be set; for none it is 0 == 0, so a run with only --output
    // does not wait for inputs.
    const auto active = [] (const juce::BigInteger& channels, int count) {
        return channels.getBitRangeAsInt (0, count) == (1u << count) - 1u;
    };

    if (active (device->getActiveInputChannels(), options.inputs.size())
        && active (device->getActiveOutputChannels(), options.outputs.size()))
    {
        stopTimer();
        std::cout << JucePlugin_Name ": ports connected: " << connectionsMade.joinIntoString (", ") << std::endl;
    }
}

// A first run without settings plays through JACK when a server runs
// rather than through the first ALSA device, as JUCE would choose.
void StandaloneApp::useJackOnFirstRun (juce::PropertySet& settings)
{
    // A device choice kept from an earlier run is never overridden.
    if (settings.containsKey ("audioSetup"))
        return;

    const std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());

    if (jack == nullptr)
        return;

    jack->scanForDevices();
    const auto inputs = jack->getDeviceNames (true);
    const auto outputs = jack->getDeviceNames (false);

    if (inputs.isEmpty() && outputs.isEmpty())
        return;

    // This is the form in which JUCE's device manager keeps its own setup. Where one direction has
    // no device, index 0 of the empty array gives an empty name.
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", jack->getTypeName());
    setup.setAttribute ("audioInputDeviceName", inputs[0]);
    setup.setAttribute ("audioOutputDeviceName", outputs[0]);
    settings.setValue ("audioSetup", &setup);
}

void StandaloneApp::systemRequestedQuit()
{
    // Cancelled dialogs close through the message loop, so quitting is tried again 100 ms later.
    // The callback looks the app up instead of capturing it, as it may be gone by then.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        juce::Timer::callAfterDelay (100, [] {
            if (auto* app = JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    else
        quit();
}

void StandaloneApp::shutdown()
{
    // The timer and the signal callback stop first, as both reach into the app while it is being
    // taken down.
    stopTimer();
    quitSignals = nullptr;

    if (window != nullptr)
    {
        window->pluginHolder->savePluginState();

        if (options.stateOut != juce::File())
        {
            juce::MemoryBlock chunk;
            window->getAudioProcessor()->getStateInformation (chunk);

            if (! options.stateOut.replaceWithData (chunk.getData(), chunk.getSize()))
            {
                std::cerr << "brisvantolumen: cannot write " << options.stateOut.getFullPathName() << std::endl;
                // The exit status tells a script that the state was not written, even though the
                // app quit normally.
                setApplicationReturnValue (1);
            }
        }
    }

    // The window's destructor still writes to the settings, which `properties` owns, so it goes
    // before they are saved.
    window = nullptr;
    properties.saveIfNeeded();
}

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneApp();
}
