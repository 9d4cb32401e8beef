// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "QuitSignals.h"
#include "StandaloneOptions.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

/** The plug-in as an application of its own: JUCE's standalone window and
    player around the processor, with options for scripted use (see
    StandaloneOptions::usage()).

    The audio runs through JUCE's AudioDeviceManager and AudioProcessorPlayer
    into the processor's processBlock, as in the plug-in forms; JACK's process
    thread is the audio thread.
*/
class StandaloneApp : public juce::JUCEApplication,
                      private juce::Timer
{
public:
    StandaloneApp();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String&) override;

private:
    void stopWith (int status, const juce::String& message);
    void useJackOnFirstRun (juce::PropertySet& settings);
    void timerCallback() override;

    juce::ApplicationProperties properties;
    StandaloneOptions options;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    std::unique_ptr<QuitSignals> quitSignals;
    juce::StringArray connectionsMade;

    JUCE_DECLARE_NON_COPYABLE (StandaloneApp)
};
