// SPDX-License-Identifier: GPL-3.0-or-later

#include "JackClientName.h"

#include <jack/jack.h>

#include <string>

namespace
{
std::string chosen = JucePlugin_Name;

bool taken (jack_client_t* probe, const std::string& name)
{
    char* uuid = jack_get_uuid_for_client_name (probe, name.c_str());

    if (uuid == nullptr)
        return false;

    jack_free (uuid);
    return true;
}
}

void JackClientName::choose (const char* wanted)
{
    chosen = wanted;

    // Without a server (the app on ALSA) libjack would report the failed
    // attempt on stderr; JUCE's device sets its own reporting when it opens.
    jack_set_error_function ([] (const char*) {});
    jack_set_info_function ([] (const char*) {});

    jack_status_t status {};
    auto* probe = jack_client_open ((chosen + "-probe").c_str(), JackNoStartServer, &status);

    if (probe == nullptr)
        return;

    for (int n = 2; taken (probe, chosen) && n < 100; ++n)
        chosen = std::string (wanted) + "-" + std::to_string (n);

    jack_client_close (probe);
}

const char* JackClientName::get() noexcept
{
    return chosen.c_str();
}
