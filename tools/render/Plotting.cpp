// SPDX-License-Identifier: GPL-3.0-or-later

#include "Plotting.h"

#include "ResponsePlot.h"
#include "ShownText.h"
#include "ToolError.h"

#include "plugin/dsp/FilterParameters.h"
#include "plugin/dsp/ValleyFilterKernel.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <filesystem>

namespace render
{

namespace
{
    /** "Frequency 700.0 Hz, Resonance 1.0, Valley Size 2.5 kHz": the numeric
        parameters of a small module, or else those the user named. */
    std::string settingsText (PluginSession& session, const std::vector<std::string>& named)
    {
        auto& plugin = session.plugin();
        std::vector<int> shown;

        // Parameters whose text does not start with a number are left out here.
        for (int i = 0; i < plugin.numParameters(); ++i)
            if (parseQuantity (session.displayText (i)))
                shown.push_back (i);

        // Six numeric parameters are still all listed; from seven on, the list is rebuilt from the
        // user's assignments, which may include parameters that show plain text.
        if (shown.size() > 6)
        {
            shown.clear();

            // Only the name is taken from an assignment; the value in the label is read back from
            // the module. A parameter set by --set and again by --compare is therefore listed
            // once, with its final value.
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

    /** The two corners of a valley filter, if the module has its parameters
        and shows them in Hz. */
    std::vector<Marker> valleyCorners (PluginSession& session)
    {
        const auto frequency = session.parameterNamed (FilterParameters::frequencyName);
        const auto valley = session.parameterNamed (FilterParameters::valleySizeName);

        // kHz is read as Hz, so a display that switches between the two passes.
        if (! frequency || ! valley || session.shownUnit (*frequency) != "Hz" || session.shownUnit (*valley) != "Hz")
            return {};

        const auto low = session.shownValue (*frequency);
        const auto width = session.shownValue (*valley);

        if (! low || ! width || *width <= 0.0)
            return {};

        // The upper corner is the sum of the two values, held below half the sample rate by the
        // kernel's margin: 700 Hz and 2.5 kHz give 3200 Hz, unless that limit is lower.
        const auto high = std::min (*low + *width, 0.5 * session.sampleRate() - ValleyFilterKernel::nyquistMargin);
        return { { FilterParameters::frequencyName, *low },
                 { std::string (FilterParameters::frequencyName) + " + " + FilterParameters::valleySizeName, high } };
    }

    // The measurement, label and markers all use the session as it stands, so the caller must
    // apply the parameters first.
    ResponseCurve measureAt (PluginSession& session, const std::vector<std::string>& named)
    {
        auto curve = measureResponse (session);
        curve.label = settingsText (session, named);
        curve.markers = valleyCorners (session);
        return curve;
    }

    /** The response at the settings, then at each --compare on top of them. */
    std::vector<ResponseCurve> measureCurves (PluginSession& session, const Options& options)
    {
        // Taken before any comparison, as the common starting point for all of them.
        const auto settings = session.snapshot();
        std::vector<ResponseCurve> curves { measureAt (session, options.settings) };

        for (const auto& comparison : options.comparisons)
        {
            // Drops the previous comparison's changes, so each one differs from the settings only
            // by its own parts.
            session.restore (settings);
            std::vector<std::string> named = options.settings;
            juce::StringArray parts;
            // Splits at commas outside double quotes: "Frequency=700 Hz,Resonance=2" gives two
            // assignments.
            parts.addTokens (juce::String (comparison), ",", "\"");

            for (const auto& part : parts)
            {
                // A trailing or doubled comma leaves an empty part, which apply() would refuse for
                // its missing '='.
                if (part.trim().isEmpty())
                    continue;

                // Applied in the order written, so the last part wins when two name the same
                // parameter.
                session.apply (part.toStdString());
                named.push_back (part.toStdString());
            }

            curves.push_back (measureAt (session, named));
        }

        // Leaves the module at the settings instead of at the last comparison.
        session.restore (settings);
        return curves;
    }

    // A bundle path may end in '/', and its filename would then be empty: "Foo.vst3/" has to
    // become "Foo.vst3". The size test keeps a lone "/" from being emptied.
    std::string moduleName (std::string path)
    {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();

        return shownText (std::filesystem::path (path).filename().native());
    }

    // Encodes into memory first, so a failed encoding throws before the temporary file is created
    // or changed by this call.
    void writePng (const juce::Image& image, PendingFile& plot)
    {
        juce::MemoryOutputStream stream;
        juce::PNGImageFormat png;

        if (! png.writeImageToStream (image, stream))
            throw ToolError ("cannot write " + plot.path() + ": the image cannot be encoded");

        plot.write (stream.getData(), stream.getDataSize());
    }
}

// Measures once for both outputs, so picture and data show the same curves. There is at least the
// curve at the settings, which makes front() valid. Both files are only written here, not
// committed; that is left to the caller.
void plotResponses (PluginSession& session, double sampleRate, const Options& options,
                    PendingFile* plot, PendingFile* plotData)
{
    const auto curves = measureCurves (session, options);

    if (plot != nullptr)
    {
        const auto title = session.plugin().name() + " magnitude response";
        const auto through = options.lv2Uri.empty() ? moduleName (options.modulePath) : options.lv2Uri;
        const auto subtitle = "measured through " + through
                              + " with a unit impulse at " + std::to_string ((int) sampleRate)
                              + " Hz (FFT of the first " + std::to_string (curves.front().responseLength)
                              + " samples of output 1)";
        writePng (drawResponsePlot (curves, title, subtitle), *plot);
    }

    if (plotData != nullptr)
    {
        const auto text = responseCsv (curves);
        plotData->write (text.data(), text.size());
    }
}

} // namespace render
