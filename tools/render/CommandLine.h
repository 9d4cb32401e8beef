// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace render
{

/** A command line the tool cannot run; the message is one line. */
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** Everything the command line asks for. */
struct Options
{
    std::string modulePath;
    std::string lv2Uri; // names an LV2 plug-in instead of modulePath
    std::string inputPath; // empty: the generated test signal; "-": standard input
    std::string outputPath; // empty: no render; "-": standard output
    std::string streamFormat; // "wav" or "flac" on standard output; empty: as the input
    std::string writeInputPath; // copy of the input signal as rendered (for the generated one)
    std::vector<std::string> settings; // "Name=VALUE"
    std::vector<std::string> ramps; // "Name=FROM:TO"
    std::vector<std::string> comparisons; // "Name=VALUE, Name=VALUE"
    std::string stateIn, stateOut;
    std::string plotPath, plotDataPath;
    int blockSize = 512;
    double sampleRate = 48000.0; // of the generated signal
    bool sampleRateGiven = false;
    int bitDepth = 0; // 0: as the input (32-bit float for the generated signal)
    bool force = false;
    bool listParameters = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

/** The most bytes a --state-in file may hold. */
constexpr long long maximumStateBytes = 8 << 20;

/** Parses argv[1..]; throws UsageError. defaultModule is used without --module. */
Options parseCommandLine (const std::vector<std::string>& arguments, const std::string& defaultModule);

/** The --help text. */
std::string usageText (const std::string& defaultModule);

} // namespace render
