// SPDX-License-Identifier: GPL-3.0-or-later

#include "CommandLine.h"

#include "ParameterValue.h"
#include "ShownText.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>

namespace render
{

namespace
{
    // Parses text with std::from_chars, which takes no leading space or plus sign and ignores the
    // locale. Both bounds are inclusive. The option's name serves the error message alone; the
    // caller gets back a value in range or a UsageError.
    template <typename Number>
    Number numberArgument (const std::string& option, const std::string& text, Number minimum, Number maximum)
    {
        Number value {};
        const auto* end = text.data() + text.size();
        const auto result = std::from_chars (text.data(), end, value);

        // The three tests catch different input: empty text, letters or an overflow set ec, "512x"
        // leaves ptr short of end, and a number such as 0 for a minimum of 1 fails the range. The
        // range test is negated as a whole so that a NaN, which fails every comparison, would be
        // refused too if Number were a floating-point type.
        if (result.ec != std::errc() || result.ptr != end || ! (value >= minimum && value <= maximum))
        {
            // %g keeps six significant digits, enough for limits such as 384000; a limit of
            // 1000000 would print as 1e+06.
            char range[64];
            std::snprintf (range, sizeof (range), "%g to %g", (double) minimum, (double) maximum);
            throw UsageError (option + " wants a number from " + range + ", not \"" + shownText (text) + "\"");
        }

        return value;
    }

    // Works on its own copy, so callers can compare in lower case and still quote the user's
    // spelling in a message.
    std::string lowerCase (std::string text)
    {
        // The cast to unsigned char matters: std::tolower is undefined for negative values other
        // than EOF, and a byte of a UTF-8 name can be negative as a plain char.
        for (auto& c : text)
            c = (char) std::tolower ((unsigned char) c);

        return text;
    }

    /** Sets the option of a single-letter flag; false for a letter that is none. */
    bool setFlag (char letter, Options& options)
    {
        switch (letter)
        {
            case 'f': options.force = true; return true;
            case 'q': options.quiet = true; return true;
            case 'h': options.help = true; return true;
            // The options stay untouched here, and the false makes setFlags turn down the whole
            // group.
            default: return false;
        }
    }

    /** "-qf": single-letter flags written together, as other tools take them. */
    bool setFlags (const std::string& argument, Options& options)
    {
        // A second dash marks a long option, so an unknown "--name" is refused here instead of
        // being read letter by letter. A dash alone holds no flag.
        if (argument.size() < 2 || argument[0] != '-' || argument[1] == '-')
            return false;

        // The letters go into a copy, so a group counts whole or not at all: for "-qx" the copy
        // gets quiet, x fails, and the caller's options stay as they were.
        auto flagged = options;

        for (size_t i = 1; i < argument.size(); ++i)
            if (! setFlag (argument[i], flagged))
                return false;

        options = flagged;
        return true;
    }

    /** Refuses what would silently override: a ramp moves its parameter over
        the whole render, so a --set or a second ramp for it would be lost. */
    void checkParameterOptions (const Options& options)
    {
        // Maps a parameter's lower-cased name to the option that claimed it first, so "Frequency"
        // and "frequency" count as one parameter.
        std::map<std::string, std::string> setBy;

        // The settings go in before the ramps, so the loop below finds a clash wherever the two
        // stood on the command line. emplace leaves an existing entry alone, and its result is
        // ignored here: several --set for one name are allowed.
        for (const auto& setting : options.settings)
            setBy.emplace (lowerCase (parseAssignment (setting).name), "--set");

        for (const auto& ramp : options.ramps)
        {
            // Kept as typed for the messages; the map's key alone is lower-cased.
            const auto name = parseAssignment (ramp).name;
            // When the name is taken, emplace inserts nothing and returns the entry already there,
            // whose value tells which option came first. With --set "Gain=1" and --ramp
            // "gain=0:1", earlier->second is "--set" and isFirst is false.
            const auto [earlier, isFirst] = setBy.emplace (lowerCase (name), "--ramp");

            if (isFirst)
                continue;

            if (earlier->second == "--ramp")
                throw UsageError (shownText (name) + ": two --ramp for one parameter; give it one ramp");

            throw UsageError (shownText (name) + ": both --set and --ramp; a ramp sets the parameter from its first block on, "
                                                 "so give its start as FROM");
        }
    }

    // Looks at the paths without opening a file, so that a mistaken folder or plot name is
    // reported as a usage error before any rendering.
    void checkFileOptions (const Options& options)
    {
        // Passing an error_code picks the is_directory overload that does not throw on a file
        // system error. A path that is missing or cannot be examined gives false and passes this
        // check, so the code is not read afterwards.
        std::error_code error;

        if (! options.inputPath.empty() && std::filesystem::is_directory (options.inputPath, error))
            throw UsageError (shownText (options.inputPath) + " is a folder; INPUT is an audio file");

        if (! options.stateIn.empty() && std::filesystem::is_directory (options.stateIn, error))
            throw UsageError ("--state-in " + shownText (options.stateIn) + " is a folder, not a state file");

        // extension() includes the dot, and lowerCase lets "plot.PNG" through. A name without an
        // extension is refused, and so is a file called just ".png", whose leading dot starts the
        // stem.
        if (! options.plotPath.empty()
            && lowerCase (std::filesystem::path (options.plotPath).extension().string()) != ".png")
            throw UsageError ("--plot draws PNG images: give a .png file, not " + shownText (options.plotPath));
    }
}

// Works in two phases: the loop collects options and refuses bad single values, then the checks
// after it judge combinations, which therefore do not depend on the order of the arguments. An
// option that holds one value keeps the last one given, while --set, --ramp and --compare append.
// A bad value throws inside the loop, even if --help follows it.
Options parseCommandLine (const std::vector<std::string>& arguments, const std::string& defaultModule)
{
    Options options;
    options.modulePath = defaultModule;
    // modulePath already holds the default, so it cannot show whether --module was given, and the
    // check against --lv2 needs to know that.
    bool moduleGiven = false;
    std::vector<std::string> files;

    for (size_t i = 0; i < arguments.size(); ++i)
    {
        // A reference to this element, not to position i: after value() has advanced i, it still
        // names the option, as the messages and the numberArgument calls need.
        const auto& argument = arguments[i];

        // Takes the next argument as the value, whatever it looks like: "--plot --force" makes
        // "--force" the plot's path. Advancing i here keeps the loop from reading the value again
        // as an option or a file, so call it once per option.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size())
                throw UsageError (shownText (argument) + " needs a value");

            return arguments[++i];
        };

        if (argument == "--help")
            options.help = true;
        else if (argument == "--version")
            options.version = true;
        else if (argument == "--module")
        {
            options.modulePath = value();
            moduleGiven = true;
        }
        else if (argument == "--lv2")
        {
            options.lv2Uri = value();

            // An empty lv2Uri stands for no --lv2 in the check below, so an empty value has to be
            // stopped here or it would pass as if the option were absent.
            if (options.lv2Uri.empty())
                throw UsageError ("--lv2 needs a plug-in URI");
        }
        else if (argument == "--set")
            options.settings.push_back (value());
        else if (argument == "--ramp")
            options.ramps.push_back (value());
        else if (argument == "--compare")
            options.comparisons.push_back (value());
        else if (argument == "--state-in")
            options.stateIn = value();
        else if (argument == "--state-out")
            options.stateOut = value();
        else if (argument == "--plot")
            options.plotPath = value();
        else if (argument == "--plot-data")
            options.plotDataPath = value();
        else if (argument == "--write-input")
            options.writeInputPath = value();
        else if (argument == "--list-parameters")
            options.listParameters = true;
        else if (argument == "--force")
            options.force = true;
        else if (argument == "--quiet")
            options.quiet = true;
        else if (argument == "--block-size")
        {
            options.blockSize = numberArgument<int> (argument, value(), 1, 65536);
        }
        else if (argument == "--sample-rate")
        {
            // Whole hertz: a file's header holds no fraction.
            options.sampleRate = numberArgument<int> (argument, value(), 8000, 384000);
            // The number alone cannot tell a given 48000 from the default, and --sample-rate with
            // an input is refused whatever its value.
            options.sampleRateGiven = true;
        }
        else if (argument == "--format")
        {
            // Lowered before it is stored, so "FLAC" is accepted and later code can compare with
            // "flac" directly.
            options.streamFormat = lowerCase (value());

            if (options.streamFormat != "wav" && options.streamFormat != "flac")
                throw UsageError ("--format wants wav or flac, not \"" + shownText (options.streamFormat) + "\"");
        }
        else if (argument == "--bits")
        {
            // The range turns away values such as 8 or 64; 20 lies inside it and falls to the list
            // below. The default 0, meaning as the input, cannot be asked for by number.
            options.bitDepth = numberArgument<int> (argument, value(), 16, 32);

            if (options.bitDepth != 16 && options.bitDepth != 24 && options.bitDepth != 32)
                throw UsageError ("--bits wants 16, 24 or 32, not " + std::to_string (options.bitDepth));
        }
        else if (argument == "--")
        {
            // Everything after "--" is a file, even with a leading dash: "-- -in.wav out.wav"
            // gives the files "-in.wav" and "out.wav". The cast makes the offset signed, as
            // iterator arithmetic expects, and a "--" at the end inserts an empty range.
            files.insert (files.end(), arguments.begin() + (long) i + 1, arguments.end());
            break;
        }
        else if (argument.size() > 1 && argument[0] == '-')
        {
            // Misspelled long options come here as well as single letters, since setFlags returns
            // false for both.
            if (! setFlags (argument, options))
                throw UsageError ("unknown option " + shownText (argument) + " (see --help)");
        }
        else
        {
            // A lone "-" ends up here, because the branch above wants more than one character; it
            // stands for standard input or output by its place among the files.
            files.push_back (argument);
        }
    }

    // Returns ahead of the combination checks, so --help and --version work beside options that
    // would otherwise contradict each other.
    if (options.help || options.version)
        return options;

    if (files.size() > 2)
        throw UsageError ("too many files: give [INPUT] OUTPUT (see --help)");

    // A single file is the OUTPUT, not the INPUT: "out.wav" alone leaves inputPath empty, which
    // selects the generated signal, while "in.wav out.wav" fills both.
    if (files.size() == 2)
        options.inputPath = files[0];

    if (! files.empty())
        options.outputPath = files.back();

    // Tests moduleGiven rather than modulePath, since the default path must not clash with --lv2.
    if (moduleGiven && ! options.lv2Uri.empty())
        throw UsageError ("--module and --lv2 both name the plug-in to load; give one");

    checkParameterOptions (options);
    checkFileOptions (options);

    if (! options.comparisons.empty() && options.plotPath.empty() && options.plotDataPath.empty())
        throw UsageError ("--compare needs --plot or --plot-data");

    // An empty outputPath is refused here too, so --format together with --plot alone is an error.
    if (! options.streamFormat.empty() && options.outputPath != "-")
        throw UsageError ("--format is for the audio on standard output (OUTPUT -); a file's name gives its format");

    if (options.outputPath == "-" && options.listParameters)
        throw UsageError ("--list-parameters prints on standard output, where the audio goes; give an OUTPUT file");

    if (options.inputPath == "-" && ! options.ramps.empty())
        throw UsageError ("--ramp needs the input's length, and standard input gives none; give an INPUT file");

    // Standard input counts as an input here, because its "-" is not empty.
    if (options.sampleRateGiven && ! options.inputPath.empty())
        throw UsageError ("--sample-rate is for the generated signal; an input file renders at its own rate");

    // Lists the options that write or print a result. --state-in, --set and --ramp are left out,
    // since their effect would be lost without one of these. A new option that produces output
    // belongs in this list.
    const bool doesSomething = ! options.outputPath.empty() || ! options.writeInputPath.empty()
                               || ! options.plotPath.empty() || ! options.plotDataPath.empty()
                               || ! options.stateOut.empty() || options.listParameters;

    if (! doesSomething)
        throw UsageError ("nothing to do: give an OUTPUT file, --plot, --state-out or --list-parameters (see --help)");

    return options;
}

// Joins two raw string literals around defaultModule, which shows the path in use. The limits and
// defaults in the text are plain words, not taken from parseCommandLine or Options, so a change
// there has to be repeated here.
std::string usageText (const std::string& defaultModule)
{
    // Line breaks and spaces are printed as they stand. A closing parenthesis directly followed by
    // a double quote ends the literal, so the help text must not contain that pair.
    return R"(Usage: brisvantolumen-render [options] [INPUT] OUTPUT
       brisvantolumen-render [options] --plot FILE.png
       brisvantolumen-render [options] --list-parameters

Renders an audio file through a VST 2.4 module the way a host does: the
module's VSTPluginMain (or main), resume at the file's sample rate, blocks of
--block-size frames, suspend at the end. VST3 and LV2 plug-ins are hosted the
same way through JUCE's own VST3 and LV2 hosting.

Files:
  INPUT                 mono or stereo WAV, RF64, W64, AIFF/AIFF-C, CAF, FLAC,
                        Ogg Vorbis, Opus or MP3 (read through libsndfile). A
                        mono file is fed to both inputs of the module. A file
                        whose header promises more audio than it holds is
                        refused, in every format but MP3 (whose length is the
                        decoder's estimate). - reads standard input, as a pipe
                        is read: to its end, whatever its header says (any
                        format but FLAC, which libsndfile reads from files only).
                        Samples that are no number or infinite are counted,
                        reported and rendered as zeros (the module's output
                        likewise). Without INPUT the tool renders a generated
                        test signal: 5 s of pink noise, then a 5 s logarithmic
                        sweep from 20 Hz to 20 kHz.
  OUTPUT                all the module's outputs (stereo), in the format its
                        name ends in: .wav, .aif/.aiff, .flac, .ogg or .opus
                        (Opus at 8, 12, 16, 24 or 48 kHz only).
                        - writes standard output: WAV (RF64 past 4 GB), or
                        FLAC with --format flac or from a FLAC input; the
                        summary then goes to standard error.
                        Never the input; an existing file or link only with
                        --force. Written to a temporary file beside it and
                        moved into place at the end, never over a file that
                        appeared meanwhile, so a failed or interrupted run
                        leaves nothing half-written. Read back and checked;
                        an AIFF past its 4 GB sizes is refused up front.

Options:
  --module PATH         the VST2 module to load; default: the Brisvantolumen
                        module built with this tool, else ~/.vst/Brisvantolumen.so
                        (now: )"
           + defaultModule + R"(); a name without a
                        folder is the file of that name here if there is one,
                        else a library on the system's library path. A .vst3
                        bundle loads as VST3, an LV2 bundle (a folder with a
                        manifest.ttl) as LV2
  --lv2 URI             the LV2 plug-in of this URI, from the bundles in the
                        folders of LV2_PATH, ~/.lv2, /usr/lib/lv2 and
                        /usr/local/lib/lv2. LV2 parameters show as the numbers
                        the host keeps (for Brisvantolumen 0 .. 1, "@0.3" or "0.3")
  --set "NAME=VALUE"    set a parameter before rendering (repeatable); VALUE is
                          a number with the unit the module shows: "Frequency=700 Hz",
                            "Frequency=1.2 kHz", "Resonance=0.7"
                          a bare number, for a parameter that shows a unit, or a
                            number with %: the position 0 .. 100 along its control,
                            as a host's slider or automation lane moves it:
                            "Valley Size=50" (2.5 kHz wide; "Valley Size=2.5 kHz"
                            gives the width itself)
                          @ and a number: the normalized value 0 .. 1 itself:
                            "Frequency=@0.5"
                          a text the module shows, for switch-like parameters
                        Numbers are matched against the module's own display texts.
  --ramp "NAME=A:B"     move a parameter linearly (in its normalized value, as a
                        host's automation lane does) from A on the first block to
                        B on the last, changed between blocks; A and B as for --set.
                        A ramped parameter takes no --set and no second --ramp.
  --block-size N        frames per processing call (default 512)
  --sample-rate HZ      sample rate of the generated signal, whole Hz (default
                        48000)
  --format wav|flac     what OUTPUT - writes (default: as the input, else wav)
  --bits 16|24|32       output sample format; 32 is float in .wav, integer in
                        .aif; .flac holds 16 or 24, .ogg and .opus none (default:
                        as the input, at most 24 in .flac; 32-bit float for the
                        generated signal and lossy inputs)
  --state-in FILE       restore a state chunk (at most 8 MB; a pipe is read
                        too) before the --set settings; a
                        Brisvantolumen state is checked first, and a state that
                        changes no parameter of any module is warned about
  --state-out FILE      save the state chunk once the settings are applied
  --write-input FILE    also write the input signal (useful for the generated one)
  --plot FILE.png       draw the magnitude response at the settings, measured
                        through the module with an impulse
  --compare "SETTINGS"  another curve on the plot: the settings plus these,
                        e.g. "Valley Size=25" or "Valley Size=25, Resonance=0.5"
                        (repeatable)
  --plot-data FILE.csv  the measured curves as numbers
  --list-parameters     print index, name, current text and range of every
                        parameter, after --state-in and --set are applied
  -f, --force           replace existing output files
  -q, --quiet           no progress and no summary
  -h, --help            this text
                        (single-letter flags combine: -qf)
  --version             the tool's version

Examples:
  brisvantolumen-render --set "Frequency=700 Hz" --set "Valley Size=50" in.wav out.wav
  brisvantolumen-render --ramp "Frequency=400 Hz:1.4 kHz" --set "Valley Size=40" in.wav out.wav
  brisvantolumen-render --set "Valley Size=50" --compare "Valley Size=25" --plot response.png
  brisvantolumen-render --module /usr/lib/vst/some-plugin.so --list-parameters
  brisvantolumen-render --module ~/.vst3/Brisvantolumen.vst3 --set "Frequency=700 Hz" in.wav out.wav
  LV2_PATH=~/.lv2 brisvantolumen-render --lv2 URI --list-parameters

Exit status: 0 done, 1 a file or the module failed (a size limit or a full
disk included), 2 a bad command line or parameter value (a read-only
parameter given to --set or --ramp included), 130 interrupted by Ctrl-C, 143
by SIGTERM, 129 by SIGHUP: at once, in any phase, leaving no file behind.
)";
}

} // namespace render
