// SPDX-License-Identifier: GPL-3.0-or-later

#include "JackConnections.h"

#include "JackClientName.h"

#include <jack/jack.h>

#include <cerrno>
#include <memory>

namespace
{
// Wires the app's JACK ports to the requested ones through a short-lived client, separate from the
// one that owns the app's ports. connect() handles inputs, then outputs, and replaceConnections()
// returns an empty string for success. A failed pair does not stop the rest: successes are listed
// in made, and errors are joined into the result. The audio device must already have registered
// its ports under JackClientName::get().
struct ClientCloser
{
    void operator() (jack_client_t* client) const noexcept { jack_client_close (client); }
};

struct PortListFree
{
    void operator() (const char** names) const noexcept { jack_free (names); }
};

using PortList = std::unique_ptr<const char*, PortListFree>;

// Connects source to destination, then drops the other connections of mine.
juce::String replaceConnections (jack_client_t* client, const juce::String& source, const juce::String& destination, const juce::String& mine)
{
    auto* port = jack_port_by_name (client, mine.toRawUTF8());

    if (port == nullptr)
        return "the app has no port " + mine + " (do its audio settings use JACK?)";

    // Connecting comes before disconnecting, so a failure here leaves the old connections in
    // place. EEXIST means the pair was already connected, which counts as success.
    const auto result = jack_connect (client, source.toRawUTF8(), destination.toRawUTF8());

    if (result != 0 && result != EEXIST)
        return "cannot connect " + source + " to " + destination;

    const auto other = mine == source ? destination : source;
    // The port belongs to another client, which this call allows. It gives null when nothing is
    // connected, and the loop then does nothing.
    const PortList connections (jack_port_get_all_connections (client, port));

    for (auto* const* name = connections.get(); name != nullptr && *name != nullptr; ++name)
    {
        const auto connected = juce::String::fromUTF8 (*name);

        if (connected != other)
        {
            // jack_disconnect() takes the source first, so the app's port goes first for an output
            // and second for an input.
            if (mine == source)
                jack_disconnect (client, source.toRawUTF8(), connected.toRawUTF8());
            else
                jack_disconnect (client, connected.toRawUTF8(), destination.toRawUTF8());
        }
    }

    return {};
}
}

juce::String JackConnections::connect (const juce::StringArray& inputs, const juce::StringArray& outputs, juce::StringArray& made)
{
    jack_status_t status {};
    const std::unique_ptr<jack_client_t, ClientCloser> client (
        jack_client_open (JucePlugin_Name "-connect", JackNoStartServer, &status));

    if (client == nullptr)
        return "no JACK server to connect --input and --output ports on";

    const juce::String own (JackClientName::get());

    juce::StringArray errors;

    for (int i = 0; i < inputs.size(); ++i)
    {
        // Port names count from 1, so inputs[0] goes to in_1.
        const auto mine = own + ":in_" + juce::String (i + 1);
        const auto error = replaceConnections (client.get(), inputs[i], mine, mine);
        error.isEmpty() ? made.add (mine + " <- " + inputs[i]) : errors.add (error);
    }

    for (int i = 0; i < outputs.size(); ++i)
    {
        const auto mine = own + ":out_" + juce::String (i + 1);
        const auto error = replaceConnections (client.get(), mine, outputs[i], mine);
        error.isEmpty() ? made.add (mine + " -> " + outputs[i]) : errors.add (error);
    }

    return errors.joinIntoString ("; ");
}
