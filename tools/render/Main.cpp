// SPDX-License-Identifier: GPL-3.0-or-later

// brisvantolumen-render: renders audio through a VST2 module, or a VST3 or LV2
// plug-in, from the command line, the way a host does, and measures and plots
// its magnitude response.

#include "AudioFileWriter.h"
#include "CommandLine.h"
#include "Interrupt.h"
#include "ParameterValue.h"
#include "PendingFile.h"
#include "PluginLoader.h"
#include "PluginSession.h"
#include "Plotting.h"
#include "Ramp.h"
#include "RenderLoop.h"
#include "ShownText.h"
#include "Source.h"
#include "StateFile.h"
#include "ToolError.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#ifndef BRISVANTOLUMEN_DEFAULT_MODULE
 #define BRISVANTOLUMEN_DEFAULT_MODULE ""
#endif

#ifndef BRISVANTOLUMEN_VERSION
 #define BRISVANTOLUMEN_VERSION ""
#endif

namespace render
{

namespace
{
    // A module at the built-in path wins over one in the home folder's .vst. A missing HOME merely
    // skips the second place.
    std::string defaultModule()
    {
        const std::string built = BRISVANTOLUMEN_DEFAULT_MODULE;

        if (! built.empty() && std::filesystem::exists (built))
            return built;

        if (const auto* home = std::getenv ("HOME"))
        {
            const auto installed = std::string (home) + "/.vst/Brisvantolumen.so";

            if (std::filesystem::exists (installed))
                return installed;
        }

        // With neither file present the built-in path is still returned, so the usage text and the
        // command line parser get the same module name either way.
        return built;
    }

    /** Refuses, before any work, outputs the tool cannot write. */
    void checkOutputNames (const Options& options)
    {
        // The format check covers the two audio outputs; an unset path or a standard stream has no
        // file extension to judge by.
        for (const auto* path : { &options.outputPath, &options.writeInputPath })
        {
            if (path->empty() || isStandardStream (*path))
                continue;

            const auto container = containerFor (*path);

            if (! container)
                throw UsageError (shownText (*path) + ": audio files are written as " + writableExtensions());

            // A bit depth of 0 skips this check. Otherwise a depth the container cannot store is
            // refused here, before the source is opened or the plug-in loaded.
            if (options.bitDepth != 0)
                if (const auto stored = storedFormat (*container, { options.bitDepth, options.bitDepth == 32 }, true);
                    ! stored.refusal.empty())
                    throw UsageError (shownText (*path) + ": " + stored.refusal);
        }

        // All five outputs are compared with one another, so that no output replaces another when
        // the files are moved into place.
        std::vector<std::filesystem::path> targets;

        for (const auto* path : { &options.outputPath, &options.writeInputPath, &options.plotPath,
                                  &options.plotDataPath, &options.stateOut })
        {
            if (path->empty())
                continue;

            // Paths are compared in absolute, normalized form: in /tmp, "a.wav" and "./x/../a.wav"
            // both become /tmp/a.wav and clash. Standard streams all become "-", so two outputs
            // cannot share one.
            const auto target = isStandardStream (*path) ? std::filesystem::path ("-")
                                                         : std::filesystem::absolute (*path).lexically_normal();

            if (std::find (targets.begin(), targets.end(), target) != targets.end())
                throw UsageError (shownText (*path) + " is given for two outputs");

            targets.push_back (target);
        }
    }

    /** Every output, checked before any work; the files are made when first
        written. */
    struct Outputs
    {
        // A null pointer means that the output was not asked for or goes to a standard stream;
        // run() and commit() test for it.
        std::unique_ptr<PendingFile> audio, inputCopy, plot, plotData, state;

        Outputs (const Options& options, const std::filesystem::path& input)
        {
            const auto pending = [&] (std::unique_ptr<PendingFile>& slot, const std::string& path) {
                if (! path.empty() && ! isStandardStream (path))
                    slot = std::make_unique<PendingFile> (path, options.force, input);
            };

            pending (audio, options.outputPath);
            pending (inputCopy, options.writeInputPath);
            pending (plot, options.plotPath);
            pending (plotData, options.plotDataPath);
            pending (state, options.stateOut);
        }

        /** Moves each into place, all of them before a signal ends the tool;
            says so for all but the rendered audio, on standard error when
            the audio is on standard output. */
        void commit (bool quiet, std::ostream& messages)
        {
            // This must be declared before the loop and outlive it: its destructor acts on a
            // signal that came meanwhile, which is after the last file is moved.
            InterruptsDeferred untilAllAreInPlace;

            for (auto* done : { audio.get(), inputCopy.get(), plot.get(), plotData.get(), state.get() })
            {
                if (done == nullptr)
                    continue;

                done->commit();

                if (! quiet && done != audio.get())
                    messages << "wrote " << done->path() << "\n";
            }
        }
    };

    void saveState (HostedPlugin& plugin, PendingFile& stateOut)
    {
        const auto chunk = plugin.getChunk();

        // This throws before anything is written and before run() reaches commit(), so no output
        // of the run is put in place.
        if (chunk.empty())
            throw ToolError ("the module gives no state chunk to save");

        stateOut.write (chunk.data(), chunk.size());
    }

    void applySettings (PluginSession& session, const Options& options)
    {
        for (const auto& setting : options.settings)
        {
            // Settings take effect one after another, and the echo reads the value back from the
            // plug-in, so it shows what was really set rather than what was typed. It goes to
            // standard error, which leaves standard output to audio and listings.
            const auto index = session.apply (setting);

            if (! options.quiet)
                std::cerr << session.plugin().parameterName (index) << " = " << session.displayText (index)
                          << " (@" << session.plugin().getParameter (index) << ")\n";
        }
    }

    /** Checks every file first, then loads the module, applies the state and
        the settings, and renders, plots and saves what the options ask for. */
    int run (const Options& options)
    {
        checkOutputNames (options);
        auto source = openSource (options);
        // The source is opened first because its file is handed to each pending output, and its
        // rate and channel count are needed further down.
        Outputs outputs (options, source.file);
        // The module is not loaded yet: its outputs are taken as stereo.
        const auto output = audioTarget (outputs.audio.get(), options.outputPath, options, source, 2);
        const auto inputCopy = audioTarget (outputs.inputCopy.get(), options.writeInputPath, options, source,
                                            source.channels);
        // Once audio goes to standard output, messages must not, or their text would end up among
        // the samples.
        auto& messages = output.standardOutput || inputCopy.standardOutput ? std::cerr : std::cout;

        PluginSession session (loadPlugin (options.modulePath, options.lv2Uri, source.sampleRate, options.blockSize),
                               source.sampleRate, options.blockSize);
        auto& plugin = session.plugin();

        // The state comes before the settings, so a setting given on the command line overrides
        // the value restored from the file.
        if (! options.stateIn.empty())
            restoreStateFile (session, options.stateIn);

        applySettings (session, options);

        std::vector<Ramp> ramps;

        // Ramps are parsed against the live session, hence after the plug-in is loaded and its
        // state and settings are in place.
        for (const auto& ramp : options.ramps)
            ramps.push_back (parseRamp (session, ramp));

        // The flush puts the list out before a long render, and a signal ends the tool through
        // _exit, which would drop text still buffered.
        if (options.listParameters)
            std::cout << session.describeParameters() << std::flush;

        // The state is taken before rendering and plotting, so it holds the restored state plus
        // the settings, whatever processing does to the plug-in later.
        if (outputs.state != nullptr)
            saveState (plugin, *outputs.state);

        if (output.given() || inputCopy.given())
            renderAudio (session, source, options, ramps, output, inputCopy);

        if (outputs.plot != nullptr || outputs.plotData != nullptr)
            plotResponses (session, source.sampleRate, options, outputs.plot.get(), outputs.plotData.get());

        // Every step that can fail during rendering, plotting or saving lies above; an exception
        // there skips this call and leaves the files out of place.
        outputs.commit (options.quiet, messages);
        return 0;
    }
}

} // namespace render

int main (int argc, char** argv)
{
    using namespace render;

    const std::string tool = "brisvantolumen-render";
    const auto module = defaultModule();

    // The handlers go in before parsing starts, and so before a temporary file can be registered.
    catchInterrupts();

    try
    {
        const auto options = parseCommandLine (std::vector<std::string> (argv + 1, argv + argc), module);

        // Help and version return before run(), so they need neither a source nor a plug-in; help
        // wins when both are given.
        if (options.help)
        {
            std::cout << usageText (module);
            return 0;
        }

        if (options.version)
        {
            std::cout << tool << " " << BRISVANTOLUMEN_VERSION << "\n";
            return 0;
        }

        const auto status = run (options);
        // The session is local to run(), so the plug-in is already destroyed when JUCE's remaining
        // shutdown objects are deleted.
        juce::DeletedAtShutdown::deleteAll();
        return status;
    }
    catch (const UsageError& e)
    {
        // Handlers are tried in order, so the two specific ones stand before std::exception.
        // Status 2 marks a wrong option or parameter value, status 1 a run that failed.
        std::cerr << tool << ": " << shownText (e.what(), 1000) << "\n";
        return 2;
    }
    catch (const ParameterError& e)
    {
        std::cerr << tool << ": " << shownText (e.what(), 1000) << "\n";
        return 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << tool << ": " << shownText (e.what(), 1000) << "\n";
        return 1;
    }
}
