// brisvantolumen-render: renders audio through a VST2 module from the command
// line, the way a host does, and measures and plots its magnitude response.

#include "CommandLine.h"
#include "ParameterValue.h"
#include "PluginSession.h"
#include "ResponsePlot.h"
#include "StateFile.h"
#include "TestSignal.h"

#include "plugin/dsp/ValleyFilterKernel.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <unistd.h>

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
    /** A file, the module or the system failed: exit status 1. */
    class ToolError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    // Set by SIGINT/SIGTERM, polled between blocks; relaxed is enough for a
    // flag that only asks the loop to stop.
    std::atomic<bool> interrupted { false };

    void onInterrupt (int)
    {
        interrupted.store (true, std::memory_order_relaxed);
    }

    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    juce::File fileFor (const std::string& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
    }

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

        return built;
    }

    std::string decibels (float peak)
    {
        if (peak <= 0.0f)
            return "-inf dBFS";

        char text[32];
        std::snprintf (text, sizeof (text), "%+.1f dBFS", 20.0 * std::log10 ((double) peak));
        return text;
    }

    bool isAudioPath (const std::string& path)
    {
        const auto extension = fileFor (path).getFileExtension().toLowerCase();
        return extension == ".wav" || extension == ".aif" || extension == ".aiff";
    }

    //==========================================================================
    /** An output written to a hidden temporary file beside its target and
        renamed over it only by commit(); dropped otherwise. */
    class PendingFile
    {
    public:
        PendingFile (const std::string& path, bool force, const juce::File& input)
            : shownPath (path), target (fileFor (path))
        {
            std::error_code error;

            if (input != juce::File() && input.existsAsFile() && target.existsAsFile()
                && std::filesystem::equivalent (input.getFullPathName().toStdString(),
                                                target.getFullPathName().toStdString(), error))
                throw ToolError (path + " is the input file; the input is never written over");

            if (target.isDirectory())
                throw ToolError ("cannot write " + path + ": it is a folder");

            if (target.exists() && ! force)
                throw ToolError (path + " exists; use --force to replace it");

            if (! target.getParentDirectory().isDirectory())
                throw ToolError ("cannot write " + path + ": the folder "
                                 + target.getParentDirectory().getFullPathName().toStdString() + " does not exist");

            temporary = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);

            if (! temporary->getFile().create())
                throw ToolError ("cannot write " + path + ": the folder is not writable");
        }

        const juce::File& file() const noexcept     { return temporary->getFile(); }
        const juce::File& targetFile() const noexcept { return target; }
        const std::string& path() const noexcept    { return shownPath; }

        void commit()
        {
            if (! temporary->overwriteTargetFileWithTemporary())
                throw ToolError ("cannot write " + shownPath);
        }

    private:
        std::string shownPath;
        juce::File target;
        std::unique_ptr<juce::TemporaryFile> temporary;
    };

    std::unique_ptr<juce::AudioFormatWriter> openWriter (const PendingFile& pending, double sampleRate,
                                                         int channels, int bits)
    {
        static juce::WavAudioFormat wav;
        static juce::AiffAudioFormat aiff;
        const auto extension = pending.targetFile().getFileExtension().toLowerCase();
        juce::AudioFormat& format = extension == ".wav" ? static_cast<juce::AudioFormat&> (wav) : aiff;

        auto stream = std::make_unique<juce::FileOutputStream> (pending.file());

        if (! stream->openedOk() || ! stream->setPosition (0) || ! stream->truncate().wasOk())
            throw ToolError ("cannot write " + pending.path());

        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, 0));

        if (writer == nullptr)
            throw ToolError ("cannot write " + pending.path() + " as " + std::to_string (channels) + " channels of "
                             + std::to_string (bits) + "-bit " + format.getFormatName().toStdString()
                             + " at " + std::to_string ((int) sampleRate) + " Hz");

        stream.release(); // the writer owns it now
        return writer;
    }

    void writeChecked (juce::AudioFormatWriter& writer, const float* const* channels, int numChannels,
                       int numSamples, const std::string& path)
    {
        if (! writer.writeFromFloatArrays (channels, numChannels, numSamples))
            throw ToolError ("cannot write " + path + " (disk full?)");
    }

    //==========================================================================
    /** Progress on stderr once a render has run for a second: a bar redrawn in
        place on a terminal, a line per tenth otherwise. */
    class Progress
    {
    public:
        Progress (bool enabled, juce::int64 totalFrames)
            : active (enabled), terminal (isatty (STDERR_FILENO) != 0), total (std::max<juce::int64> (1, totalFrames))
        {
        }

        void update (juce::int64 done)
        {
            if (! active || secondsSince (started) < 1.0)
                return;

            const auto fraction = (double) done / (double) total;

            if (terminal)
            {
                if (shown && secondsSince (lastDrawn) < 0.1)
                    return;

                constexpr int width = 40;
                const auto filled = (int) (fraction * width);
                std::fprintf (stderr, "\rrendering [%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                              std::string ((size_t) (width - filled), '.').c_str(), (int) (fraction * 100.0));
                std::fflush (stderr);
                lastDrawn = Clock::now();
                shown = true;
            }
            else if (const auto tenth = (int) (fraction * 10.0); tenth > lastTenth)
            {
                lastTenth = tenth;
                std::fprintf (stderr, "rendering: %d%%\n", tenth * 10);
            }
        }

        /** Clears the bar, so that what follows starts on a clean line. */
        void finish()
        {
            if (shown)
                std::fprintf (stderr, "\r\033[K");

            shown = false;
            active = false;
        }

        ~Progress()     { finish(); }

        Progress (const Progress&) = delete;
        Progress& operator= (const Progress&) = delete;

    private:
        bool active, terminal;
        juce::int64 total;
        Clock::time_point started = Clock::now(), lastDrawn = started;
        bool shown = false;
        int lastTenth = 0;
    };

    //==========================================================================
    /** Where the frames come from: a file, or the generated signal. */
    struct Source
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::AudioBuffer<float> generated;
        juce::File file;
        double sampleRate = 0.0;
        int channels = 0;
        juce::int64 frames = 0;
        int bits = 32;

        void read (juce::AudioBuffer<float>& destination, juce::int64 start, int count)
        {
            if (reader != nullptr)
            {
                if (! reader->read (&destination, 0, count, start, true, true))
                    throw ToolError ("cannot read " + file.getFullPathName().toStdString() + " at frame "
                                     + std::to_string (start));
                return;
            }

            for (int c = 0; c < channels; ++c)
                destination.copyFrom (c, 0, generated, c, (int) start, count);
        }
    };

    Source openSource (const Options& options, juce::AudioFormatManager& formats)
    {
        Source source;

        if (options.inputPath.empty())
        {
            source.generated = makeTestSignal (options.sampleRate);
            source.sampleRate = options.sampleRate;
            source.channels = source.generated.getNumChannels();
            source.frames = source.generated.getNumSamples();
            return source;
        }

        source.file = fileFor (options.inputPath);

        if (! source.file.existsAsFile())
            throw ToolError ("cannot read " + options.inputPath + ": no such file");

        if (! source.file.hasReadAccess())
            throw ToolError ("cannot read " + options.inputPath + ": permission denied");

        source.reader.reset (formats.createReaderFor (source.file));

        if (source.reader == nullptr)
            throw ToolError ("cannot read " + options.inputPath + ": not a WAV or AIFF file this tool can decode");

        source.sampleRate = source.reader->sampleRate;
        source.channels = (int) source.reader->numChannels;
        source.frames = source.reader->lengthInSamples;
        source.bits = (int) source.reader->bitsPerSample;

        if (source.channels < 1 || source.channels > 2)
            throw ToolError (options.inputPath + " has " + std::to_string (source.channels)
                             + " channels; the tool renders mono or stereo files");

        // VST2 gives a module no way to refuse a rate, so the host keeps to
        // the rates that audio modules are built for.
        if (! (source.sampleRate >= 8000.0 && source.sampleRate <= 384000.0))
            throw ToolError (options.inputPath + " has a sample rate of " + std::to_string ((int) source.sampleRate)
                             + " Hz; the module is hosted at 8000 to 384000 Hz only");

        return source;
    }

    //==========================================================================
    struct Ramp
    {
        int index;
        float from, to;
    };

    Ramp parseRamp (PluginSession& session, const std::string& text)
    {
        const auto assignment = parseAssignment (text);
        const auto index = session.findParameter (assignment.name);
        const auto colon = assignment.value.find (':');

        if (colon == std::string::npos || assignment.value.find (':', colon + 1) != std::string::npos)
            throw ParameterError (assignment.name + ": a ramp is written FROM:TO, for example \""
                                  + assignment.name + "=@0:@1\"");

        return { index,
                 session.resolve (index, assignment.value.substr (0, colon)),
                 session.resolve (index, assignment.value.substr (colon + 1)) };
    }

    /** "Frequency 700.0 Hz, Resonance 1.0, Valley Size 2.5 kHz": the numeric
        parameters of a small module, or else those the user named. */
    std::string settingsText (PluginSession& session, const std::vector<std::string>& named)
    {
        auto& plugin = session.plugin();
        std::vector<int> shown;

        for (int i = 0; i < plugin.numParameters(); ++i)
            if (parseQuantity (session.displayText (i)))
                shown.push_back (i);

        if (shown.size() > 6)
        {
            shown.clear();

            for (const auto& assignment : named)
                if (const auto index = session.parameterNamed (parseAssignment (assignment).name))
                    if (std::find (shown.begin(), shown.end(), *index) == shown.end())
                        shown.push_back (*index);
        }

        std::string text;

        for (auto i : shown)
            text += (text.empty() ? "" : ", ") + plugin.parameterName (i) + " " + session.displayText (i);

        return text.empty() ? std::string ("default settings") : text;
    }

    /** The two corners of a valley filter, if the module has its parameters. */
    std::vector<Marker> valleyCorners (PluginSession& session)
    {
        const auto frequency = session.parameterNamed ("Frequency");
        const auto valley = session.parameterNamed ("Valley Size");

        if (! frequency || ! valley)
            return {};

        const auto low = session.shownValue (*frequency);
        const auto width = session.shownValue (*valley);

        if (! low || ! width || *width <= 0.0)
            return {};

        const auto high = std::min (*low + *width, 0.5 * session.sampleRate() - ValleyFilterKernel::nyquistMargin);
        return { { "Frequency", *low }, { "Frequency + Valley Size", high } };
    }

    //==========================================================================
    /** Renders the source through the module block by block, as a host plays
        a file, into the pending outputs. */
    void renderAudio (PluginSession& session, Source& source, const Options& options, const std::vector<Ramp>& ramps,
                      PendingFile* output, PendingFile* inputCopy)
    {
        auto& plugin = session.plugin();
        const auto quiet = options.quiet;
        const auto settings = session.snapshot();
        const auto block = options.blockSize;
        const auto numInputs = plugin.numInputs(), numOutputs = plugin.numOutputs();
        const auto bits = options.bitDepth != 0 ? options.bitDepth : source.bits;

        std::unique_ptr<juce::AudioFormatWriter> writer, inputWriter;

        if (output != nullptr)
            writer = openWriter (*output, source.sampleRate, numOutputs, bits);

        if (inputCopy != nullptr)
            inputWriter = openWriter (*inputCopy, source.sampleRate, source.channels, bits);

        juce::AudioBuffer<float> frames (source.channels, block);
        juce::AudioBuffer<float> inputs (std::max (1, numInputs), block);
        juce::AudioBuffer<float> outputs (numOutputs, block);
        const auto blocks = (source.frames + block - 1) / block;
        float peakIn = 0.0f, peakOut = 0.0f;

        Progress progress (! quiet, source.frames);
        const auto started = Clock::now();
        plugin.resume();

        for (juce::int64 b = 0; b < blocks; ++b)
        {
            if (interrupted.load (std::memory_order_relaxed))
                throw ToolError ("interrupted; nothing written");

            const auto start = b * block;
            const auto count = (int) std::min<juce::int64> (block, source.frames - start);

            // Automation as a host sends it: one value per block, before it.
            for (const auto& ramp : ramps)
            {
                const auto t = blocks > 1 ? (float) ((double) b / (double) (blocks - 1)) : 0.0f;
                plugin.setParameter (ramp.index, ramp.from + t * (ramp.to - ramp.from));
            }

            source.read (frames, start, count);

            for (int c = 0; c < source.channels; ++c)
                peakIn = std::max (peakIn, frames.getMagnitude (c, 0, count));

            for (int c = 0; c < numInputs; ++c)
                inputs.copyFrom (c, 0, frames, std::min (c, source.channels - 1), 0, count);

            outputs.clear();
            session.process (inputs.getArrayOfWritePointers(), outputs.getArrayOfWritePointers(), count);

            for (int c = 0; c < numOutputs; ++c)
                peakOut = std::max (peakOut, outputs.getMagnitude (c, 0, count));

            if (writer != nullptr)
                writeChecked (*writer, outputs.getArrayOfReadPointers(), numOutputs, count, output->path());

            if (inputWriter != nullptr)
                writeChecked (*inputWriter, frames.getArrayOfReadPointers(), source.channels, count, inputCopy->path());

            progress.update (start + count);
        }

        progress.finish();
        plugin.suspend();
        writer.reset();
        inputWriter.reset();
        const auto seconds = secondsSince (started);
        session.restore (settings);

        if (! quiet && output != nullptr)
        {
            const auto audioSeconds = (double) source.frames / source.sampleRate;
            char line[512];
            std::snprintf (line, sizeof (line),
                           "%s: %lld frames (%.2f s at %d Hz, %s) in %.3f s, real-time factor %.0fx; "
                           "peak in %s, out %s\n",
                           output->path().c_str(), (long long) source.frames, audioSeconds, (int) source.sampleRate,
                           source.channels == 1 ? "mono fed to both inputs" : "stereo",
                           seconds, seconds > 0.0 ? audioSeconds / seconds : 0.0,
                           decibels (peakIn).c_str(), decibels (peakOut).c_str());
            std::cout << line << std::flush;
        }

        if (output != nullptr && peakOut > 1.0f
            && (bits < 32 || ! output->targetFile().hasFileExtension ("wav")))
            std::cerr << "warning: the output peaks at " << decibels (peakOut) << " and clips in "
                      << bits << "-bit integer samples; --bits 32 in a .wav keeps it\n";
    }

    /** Measures the response at the settings and at each comparison, then
        draws and writes them. */
    void plotResponses (PluginSession& session, const Source& source, const Options& options,
                        PendingFile* plot, PendingFile* plotData)
    {
        auto& plugin = session.plugin();
        const auto settings = session.snapshot();
        const auto settingsLabel = settingsText (session, options.settings);

        std::vector<ResponseCurve> curves;

        auto measured = measureResponse (session);
        measured.label = settingsLabel;
        measured.markers = valleyCorners (session);
        curves.push_back (std::move (measured));

        for (const auto& comparison : options.comparisons)
        {
            session.restore (settings);
            std::vector<std::string> named = options.settings;
            juce::StringArray parts;
            parts.addTokens (juce::String (comparison), ",", "\"");

            for (const auto& part : parts)
            {
                if (part.trim().isEmpty())
                    continue;

                session.apply (part.toStdString());
                named.push_back (part.toStdString());
            }

            auto curve = measureResponse (session);
            curve.label = settingsText (session, named);
            curve.markers = valleyCorners (session);
            curves.push_back (std::move (curve));
        }

        session.restore (settings);

        if (plot != nullptr)
        {
            const auto title = plugin.effectName() + " magnitude response";
            const auto subtitle = "measured through " + fileFor (options.modulePath).getFileName().toStdString()
                                + " with a unit impulse at " + std::to_string ((int) source.sampleRate)
                                + " Hz (FFT of the first " + std::to_string (curves.front().responseLength)
                                + " samples of output 1)";
            const auto image = drawResponsePlot (curves, title, subtitle);

            juce::FileOutputStream stream (plot->file());
            juce::PNGImageFormat png;

            if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
                throw ToolError ("cannot write " + plot->path());

            stream.flush();

            if (stream.getStatus().failed())
                throw ToolError ("cannot write " + plot->path());
        }

        if (plotData != nullptr && ! plotData->file().replaceWithText (responseCsv (curves)))
            throw ToolError ("cannot write " + plotData->path());
    }

    /** Checks every file first, then loads the module, applies the state and
        the settings, and renders, plots and saves what the options ask for. */
    int run (const Options& options)
    {
        const auto quiet = options.quiet;

        for (const auto* path : { &options.outputPath, &options.writeInputPath })
            if (! path->empty() && ! isAudioPath (*path))
                throw UsageError (*path + ": audio files are written as .wav, .aif or .aiff");

        {
            std::vector<juce::File> targets;

            for (const auto* path : { &options.outputPath, &options.writeInputPath, &options.plotPath,
                                      &options.plotDataPath, &options.stateOut })
            {
                if (path->empty())
                    continue;

                if (std::find (targets.begin(), targets.end(), fileFor (*path)) != targets.end())
                    throw UsageError (*path + " is given for two outputs");

                targets.push_back (fileFor (*path));
            }
        }

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        auto source = openSource (options, formats);

        // Every output is checked, and gets its temporary file, before any work.
        std::unique_ptr<PendingFile> output, inputCopy, plot, plotData, stateOut;
        const auto pending = [&] (std::unique_ptr<PendingFile>& slot, const std::string& path)
        {
            if (! path.empty())
                slot = std::make_unique<PendingFile> (path, options.force, source.file);
        };

        pending (output, options.outputPath);
        pending (inputCopy, options.writeInputPath);
        pending (plot, options.plotPath);
        pending (plotData, options.plotDataPath);
        pending (stateOut, options.stateOut);

        PluginSession session (options.modulePath, source.sampleRate, options.blockSize);
        auto& plugin = session.plugin();

        if (! options.stateIn.empty())
            restoreStateFile (session, options.stateIn);

        for (const auto& setting : options.settings)
        {
            const auto index = session.apply (setting);

            if (! quiet)
                std::cerr << plugin.parameterName (index) << " = " << session.displayText (index)
                          << " (@" << plugin.getParameter (index) << ")\n";
        }

        std::vector<Ramp> ramps;

        for (const auto& ramp : options.ramps)
            ramps.push_back (parseRamp (session, ramp));

        if (options.listParameters)
            std::cout << session.describeParameters() << std::flush;

        if (stateOut != nullptr)
        {
            const auto chunk = plugin.getChunk();

            if (chunk.empty())
                throw ToolError ("the module gives no state chunk to save");

            if (! stateOut->file().replaceWithData (chunk.data(), chunk.size()))
                throw ToolError ("cannot write " + stateOut->path());
        }

        if (output != nullptr || inputCopy != nullptr)
            renderAudio (session, source, options, ramps, output.get(), inputCopy.get());

        if (plot != nullptr || plotData != nullptr)
            plotResponses (session, source, options, plot.get(), plotData.get());

        if (interrupted.load (std::memory_order_relaxed))
            throw ToolError ("interrupted; nothing written");

        for (auto* done : { output.get(), inputCopy.get(), plot.get(), plotData.get(), stateOut.get() })
        {
            if (done == nullptr)
                continue;

            done->commit();

            if (! quiet && done != output.get())
                std::cout << "wrote " << done->path() << "\n";
        }

        return 0;
    }
}

} // namespace render

int main (int argc, char** argv)
{
    using namespace render;

    const std::string tool = "brisvantolumen-render";
    const auto module = defaultModule();

    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);

    try
    {
        const auto options = parseCommandLine (std::vector<std::string> (argv + 1, argv + argc), module);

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
        juce::DeletedAtShutdown::deleteAll();
        return status;
    }
    catch (const UsageError& e)
    {
        std::cerr << tool << ": " << e.what() << "\n";
        return 2;
    }
    catch (const ParameterError& e)
    {
        std::cerr << tool << ": " << e.what() << "\n";
        return 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << tool << ": " << e.what() << "\n";
        return interrupted.load (std::memory_order_relaxed) ? 130 : 1;
    }
}
