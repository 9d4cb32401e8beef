// SPDX-License-Identifier: GPL-3.0-or-later

// A JACK client for the standalone app's tests, with two tasks:
//
//     standalone_play_record play NAME SIGNAL.wav RECORDING.wav
//         registers NAME:out_1, out_2 (the signal) and NAME:in_1, in_2 (the
//         recording), prints "ready", and on a line "play" on its input plays
//         the signal once, recording from that cycle on until the signal's
//         length and a tail of silence have come back; then writes them
//         (32-bit float) and exits.
//
//     standalone_play_record compare RECORDING.wav EXPECTED.wav
//         finds where the recording's first sample that is not zero lies
//         and compares from there with the expected output: bit for bit, or
//         how far apart (the largest difference against the largest sample,
//         in dB). Exit status 0 for bit for bit, 1 otherwise.
//
// The signal must not start with silence: its first sample marks where the
// app's output begins in the recording, whatever latency JACK put between.
//
// Threads: the main thread fills the signal and sizes the recording before
// the client is activated, then only raises `play`; JACK's process thread
// alone writes the recording and `position` until it raises `done`, after
// which the main thread reads the recording.

#include <jack/jack.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int channels = 2;
constexpr size_t tailFrames = 8192; // more than any JACK latency here

struct Audio
{
    std::vector<float> samples; // interleaved stereo
    size_t frames() const { return samples.size() / channels; }
};

bool read (const char* path, Audio& audio)
{
    SF_INFO info {};
    auto* file = sf_open (path, SFM_READ, &info);

    if (file == nullptr || (info.channels != 1 && info.channels != 2))
    {
        std::cerr << "cannot read " << path << " as mono or stereo audio\n";
        if (file != nullptr)
            sf_close (file);
        return false;
    }

    std::vector<float> read ((size_t) (info.frames * info.channels));
    sf_readf_float (file, read.data(), info.frames);
    sf_close (file);

    audio.samples.resize ((size_t) info.frames * channels);

    for (size_t frame = 0; frame < (size_t) info.frames; ++frame)
        for (int c = 0; c < channels; ++c)
            audio.samples[frame * channels + (size_t) c] = read[frame * (size_t) info.channels + (size_t) (c % info.channels)];

    return true;
}

bool write (const char* path, const Audio& audio, int rate)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    auto* file = sf_open (path, SFM_WRITE, &info);

    if (file == nullptr)
        return false;

    const auto written = sf_writef_float (file, audio.samples.data(), (sf_count_t) audio.frames());
    sf_close (file);
    return written == (sf_count_t) audio.frames();
}

struct Player
{
    Audio signal, recording;
    jack_port_t* outputs[channels] {};
    jack_port_t* inputs[channels] {};
    std::atomic<bool> play { false }; // released by the main thread: nothing to hand over but the start
    std::atomic<bool> done { false }; // released by the process thread after its last write to the recording
    size_t position = 0; // audio thread only, once playing

    int process (jack_nframes_t frames)
    {
        float* out[channels];
        const float* in[channels];

        for (int c = 0; c < channels; ++c)
        {
            out[c] = static_cast<float*> (jack_port_get_buffer (outputs[c], frames));
            in[c] = static_cast<const float*> (jack_port_get_buffer (inputs[c], frames));
            std::memset (out[c], 0, frames * sizeof (float));
        }

        // done is this thread's own flag.
        if (! play.load (std::memory_order_acquire) || done.load (std::memory_order_relaxed))
            return 0;

        for (jack_nframes_t i = 0; i < frames && position < recording.frames(); ++i, ++position)
        {
            for (int c = 0; c < channels; ++c)
            {
                if (position < signal.frames())
                    out[c][i] = signal.samples[position * channels + (size_t) c];

                recording.samples[position * channels + (size_t) c] = in[c][i];
            }
        }

        if (position == recording.frames())
            done.store (true, std::memory_order_release);

        return 0;
    }
};

int play (const char* name, const char* signalPath, const char* recordingPath)
{
    Player player;

    if (! read (signalPath, player.signal))
        return 2;

    player.recording.samples.assign ((player.signal.frames() + tailFrames) * channels, 0.0f);

    jack_status_t status {};
    auto* client = jack_client_open (name, JackNoStartServer, &status);

    if (client == nullptr)
    {
        std::cerr << "no JACK server\n";
        return 2;
    }

    for (int c = 0; c < channels; ++c)
    {
        const auto suffix = std::to_string (c + 1);
        player.outputs[c] = jack_port_register (client, ("out_" + suffix).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        player.inputs[c] = jack_port_register (client, ("in_" + suffix).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }

    jack_set_process_callback (
        client, [] (jack_nframes_t frames, void* p) { return static_cast<Player*> (p)->process (frames); }, &player);

    if (jack_activate (client) != 0)
    {
        std::cerr << "cannot activate the JACK client\n";
        return 2;
    }

    const int rate = (int) jack_get_sample_rate (client);
    std::cout << "ready" << std::endl;

    for (std::string line; std::getline (std::cin, line);)
        if (line == "play")
            break;

    player.play.store (true, std::memory_order_release);

    // The test that runs this bounds the wait.
    while (! player.done.load (std::memory_order_acquire))
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    jack_deactivate (client);
    jack_client_close (client);

    if (! write (recordingPath, player.recording, rate))
    {
        std::cerr << "cannot write " << recordingPath << "\n";
        return 2;
    }

    std::cout << "recorded " << player.recording.frames() << " frames" << std::endl;
    return 0;
}

size_t firstSound (const Audio& audio)
{
    for (size_t i = 0; i < audio.samples.size(); ++i)
        if (audio.samples[i] != 0.0f)
            return i / channels;

    return audio.frames();
}

int compare (const char* recordingPath, const char* expectedPath)
{
    Audio recording, expected;

    if (! read (recordingPath, recording) || ! read (expectedPath, expected))
        return 2;

    const auto start = firstSound (recording);

    if (firstSound (expected) != 0 || start + expected.frames() > recording.frames())
    {
        std::cout << "the recording holds no whole output (it starts at frame " << start << " of " << recording.frames() << ")\n";
        return 1;
    }

    float peak = 0.0f, difference = 0.0f;
    size_t differing = 0;

    for (size_t i = 0; i < expected.samples.size(); ++i)
    {
        const auto got = recording.samples[start * channels + i];
        const auto wanted = expected.samples[i];
        peak = std::max (peak, std::abs (wanted));
        difference = std::max (difference, std::abs (got - wanted));

        if (std::memcmp (&got, &wanted, sizeof (float)) != 0)
            ++differing;
    }

    std::cout << "output from frame " << start << " of the recording, " << expected.frames() << " frames: ";

    if (differing == 0)
    {
        std::cout << "bit for bit\n";
        return 0;
    }

    std::cout << differing << " samples differ, largest difference " << 20.0 * std::log10 (difference / peak)
              << " dB against the largest sample\n";
    return 1;
}
}

int main (int argc, char* argv[])
{
    if (argc == 5 && std::string (argv[1]) == "play")
        return play (argv[2], argv[3], argv[4]);

    if (argc == 4 && std::string (argv[1]) == "compare")
        return compare (argv[2], argv[3]);

    std::cerr << "usage: " << argv[0] << " play NAME SIGNAL.wav RECORDING.wav | compare RECORDING.wav EXPECTED.wav\n";
    return 2;
}
