// SPDX-License-Identifier: GPL-3.0-or-later

#include "StandaloneOptions.h"

// Reads the arguments once from left to right and stops at the first one refused, so `error`
// describes that one and the rest go unread. Repeated --input and --output values add up in order,
// while for the other options with a value the last one wins. After the loop the path for
// --save-state is checked against the file system. The caller has to look at `help` and `error`
// before it uses the other fields.
StandaloneOptions StandaloneOptions::parse (const juce::StringArray& arguments)
{
    StandaloneOptions options;

    // Moves the caller's index onto the value, and the loop's increment then passes it: for
    // "--name foo" at i = 0 it returns arguments[1] and leaves i at 1. Whatever follows counts as
    // the value, even "--help". A missing or empty value sets the error, which ends the loop.
    const auto valueAfter = [&] (int& i) -> juce::String {
        if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty())
        {
            options.error = arguments[i] + " needs a value";
            return {};
        }

        return arguments[++i];
    };

    // An absolute path is taken as it is. An empty one, left by a missing value, gives the working
    // folder, but `error` is set by then.
    const auto file = [] (const juce::String& path) {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    };

    for (int i = 0; i < arguments.size() && options.error.isEmpty(); ++i)
    {
        const auto& argument = arguments[i];

        if (argument == "--help" || argument == "-h")
            options.help = true;
        else if (argument == "--state")
            options.stateIn = file (valueAfter (i));
        else if (argument == "--save-state")
            options.stateOut = file (valueAfter (i));
        else if (argument == "--input")
            options.inputs.add (valueAfter (i));
        else if (argument == "--output")
            options.outputs.add (valueAfter (i));
        else if (argument == "--name")
            options.name = valueAfter (i);
        else
            options.error = "unknown argument " + argument.quoted() + " (--help lists the options)";
    }

    // Checked at start, so that the mistake does not first show on quitting. The test of `error`
    // keeps an earlier message from being replaced.
    if (options.error.isEmpty() && options.stateOut != juce::File() && options.stateOut.isDirectory())
        options.error = "--save-state " + options.stateOut.getFullPathName() + " is a folder";

    return options;
}

juce::String StandaloneOptions::usage()
{
    return R"(Usage: brisvantolumen [options]

The Brisvantolumen valley filter without a host: its editor in a window, its
audio through JACK (or ALSA), chosen under Options > Audio/MIDI Settings.
The first run uses JACK when a JACK server is running. The settings and the
plug-in's state are kept between runs in
$XDG_CONFIG_HOME/Brisvantolumen.settings (~/.config without XDG_CONFIG_HOME).

Options:
  --state FILE       load this state chunk at start, over the kept settings:
                     a chunk of brisvantolumen-render --state-out, of
                     Options > Save current state..., of --save-state, or the
                     chunk a host saved of any of the plug-in's forms
  --save-state FILE  write the plug-in's state chunk to FILE on quitting,
                     for brisvantolumen-render --state-in or a host
  --input PORT       connect this JACK output port to the app's next input
                     (in_1, then in_2), in place of what the audio settings
                     connect there (repeatable)
  --output PORT      connect the app's next output (out_1, then out_2) to
                     this JACK input port, likewise (repeatable)
  --name NAME        the JACK client's name (default Brisvantolumen; when a
                     client has it already, NAME-2, NAME-3...)
  -h, --help         this text

Once every port it was asked to connect carries audio, the app prints one
line, "Brisvantolumen: ports connected: ...". SIGINT and SIGTERM quit it as
its window's close button does, keeping the settings.

Not here, as JUCE's standalone cannot take them: the ports' names and
number (JUCE registers in_N and out_N, one per port of the JACK client that
the audio settings connect to, "system" at first), the sample rate and block
size under JACK (the server's), and a run without a window.
)";
}
