// SPDX-License-Identifier: GPL-3.0-or-later

// Writes the LV2 bundle's description (manifest.ttl and the plug-in's own
// file) from the processor's parameters and the build's identity, so that
// the ports' ranges and defaults are the ones the plug-in holds:
//   brisvantolumen_describe_lv2 BUNDLE_FOLDER BINARY_NAME
// Run by the build after each link of the module.

#include "plugin/BrisvantolumenAudioProcessor.h"
#include "plugin/lv2/Lv2Ports.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
// Builds two Turtle texts from a freshly made processor and writes them into the bundle folder.
// main() removes the old .ttl files first, then writes manifest(), which names the binary, and
// description(), which lists the ports with the ranges Lv2Ports gives. Both texts start from the
// same prefixes and these two URIs, so the subjects in one file match those in the other.
const std::string uri = BRISVANTOLUMEN_LV2_URI;
// Must stay below uri: globals of one file are initialised in the order they are defined.
const std::string uiUri = uri + "#ui";

// A Turtle number that reads back as the same float.
std::string number (float value)
{
    char text[32];
    // Nine significant digits bring any finite float back exactly: 0.1f becomes 0.100000001.
    // Lv2Instance compares port values with == against the same defaults, so a rounded default
    // would look like a change.
    std::snprintf (text, sizeof (text), "%.9g", double (value));
    std::string result (text);

    // Without a point or an exponent Turtle reads an integer, so 20000 becomes 20000.0.
    if (result.find_first_of (".e") == std::string::npos)
        result += ".0";

    return result;
}

// Escapes only quotes and backslashes. The text must be a single line, since a Turtle string in
// single quote marks cannot hold a raw line break.
std::string quoted (const std::string& text)
{
    std::string result = "\"";

    for (auto c : text)
    {
        if (c == '"' || c == '\\')
            result += '\\';

        result += c;
    }

    return result + "\"";
}

// A prefix counts only within its own file, so both texts begin with this block. Terms from
// vocabularies not listed here are written below as full URIs.
const char* const prefixes =
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// Hosts read this file first and follow rdfs:seeAlso to the other one, so the .ttl name must match
// the one main() writes. Plug-in and UI name the same binary, relative to the bundle. The names go
// in unescaped and must be valid within a URI.
std::string manifest (const std::string& binary)
{
    std::ostringstream out;
    out << prefixes
        << "<" << uri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << binary << "> ;\n\trdfs:seeAlso <" JucePlugin_Name ".ttl> .\n\n"
        << "<" << uiUri << ">\n\ta ui:X11UI ;\n\tui:binary <" << binary << "> ;\n\trdfs:seeAlso <" JucePlugin_Name ".ttl> .\n";
    return out.str();
}

std::string description (const BrisvantolumenAudioProcessor& processor)
{
    // The maker's homepage is the domain the URI is on.
    const auto domainEnd = uri.find ('/', uri.find ("//") + 2);
    // The search starts behind the scheme's two slashes, so the slash it finds ends the domain.
    // With none, npos makes substr() keep the whole URI.
    const auto homepage = uri.substr (0, domainEnd) + "/";

    std::ostringstream out;
    out << prefixes
        << "<" << uri << "#project>\n"
        << "\ta doap:Project ;\n"
        << "\tdoap:name " << quoted (JucePlugin_Name) << " ;\n"
        << "\tdoap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
        << "\tdoap:homepage <" << homepage << "> ;\n"
        << "\tdoap:release [ doap:revision " << quoted (JucePlugin_VersionString) << " ] ;\n"
        << "\tdoap:maintainer [\n\t\ta foaf:Organization ;\n\t\tfoaf:name " << quoted (JucePlugin_Manufacturer)
        << " ;\n\t\tfoaf:homepage <" << homepage << ">\n\t] .\n\n";

    // The statement stays open after lv2:port for the loops below to fill. Minor and micro version
    // are the two low bytes of the version code: 0x010203 gives 2 and 3.
    out << "<" << uri << ">\n"
        << "\ta lv2:Plugin , lv2:FilterPlugin ;\n"
        << "\tdoap:name " << quoted (JucePlugin_Name) << " ;\n"
        << "\tdoap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
        << "\tlv2:project <" << uri << "#project> ;\n"
        << "\tlv2:minorVersion " << ((JucePlugin_VersionCode >> 8) & 0xff) << " ;\n"
        << "\tlv2:microVersion " << (JucePlugin_VersionCode & 0xff) << " ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , bufsz:boundedBlockLength ;\n"
        << "\topts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n"
        << "\tlv2:extensionData state:interface ;\n"
        << "\tui:ui <" << uiUri << "> ;\n"
        << "\tlv2:port";

    // The indices are the constants that Lv2Instance::connect() sorts by. Hosts identify ports by
    // symbol, so renaming one breaks what they saved.
    const struct
    {
        uint32_t index;
        const char* kind;
        const char* symbol;
        const char* name;
        const char* side;
    } audioPorts[] = { { Lv2Ports::audioIn1, "lv2:InputPort", "audio_in_1", "Audio In 1", "left" },
                       { Lv2Ports::audioIn2, "lv2:InputPort", "audio_in_2", "Audio In 2", "right" },
                       { Lv2Ports::audioOut1, "lv2:OutputPort", "audio_out_1", "Audio Out 1", "left" },
                       { Lv2Ports::audioOut2, "lv2:OutputPort", "audio_out_2", "Audio Out 2", "right" } };

    // Index 0 marks the first block, the one without a leading comma, so that port has to stay
    // first in the table.
    for (const auto& port : audioPorts)
        out << (port.index == 0 ? " [\n" : " , [\n") << "\t\ta " << port.kind << " , lv2:AudioPort ;\n\t\tlv2:index " << port.index
            << " ;\n\t\tlv2:symbol " << quoted (port.symbol) << " ;\n\t\tlv2:name " << quoted (port.name)
            << " ;\n\t\tlv2:designation <http://lv2plug.in/ns/ext/port-groups#" << port.side << ">\n\t]";

    for (uint32_t control = 0; control < Lv2Ports::numControls; ++control)
    {
        // The control number picks the parameter here just as it does in readControlPorts(), so
        // both must keep the same order.
        const auto& parameter = *processor.parameters[int (control)];
        const auto range = Lv2Ports::rangeOf (processor, control);

        // A symbol may hold only letters, digits and underscores, hence safeName(). The last
        // property ends without punctuation, because the optional ones below bring their own
        // semicolon.
        out << " , [\n"
            << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
            << "\t\tlv2:index " << Lv2Ports::firstControl + control << " ;\n"
            << "\t\tlv2:symbol " << quoted (parameter.safeName()) << " ;\n"
            << "\t\tlv2:name " << quoted (parameter.name()) << " ;\n"
            << "\t\tlv2:default " << number (range.defaultValue) << " ;\n"
            << "\t\tlv2:minimum " << number (range.minimum) << " ;\n"
            << "\t\tlv2:maximum " << number (range.maximum);

        if (Lv2Ports::isInHertz (processor, control))
            out << " ;\n\t\tunits:unit units:hz";

        if (Lv2Ports::isLogarithmic (processor, control))
            out << " ;\n\t\tlv2:portProperty <http://lv2plug.in/ns/ext/port-props#logarithmic>";

        out << "\n\t]";
    }

    out << " .\n\n";

    // instance-access is required because the UI reads the processor directly, which works only in
    // the same process as the instance.
    out << "<" << uiUri << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tlv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
        << "\tlv2:optionalFeature ui:resize , ui:noUserResize , ui:touch , urid:map , opts:options ;\n"
        << "\tlv2:extensionData ui:idleInterface , opts:interface , ui:resize ;\n"
        << "\topts:supportedOption ui:scaleFactor .\n";

    return out.str();
}

bool write (const juce::File& file, const std::string& text)
{
    // Writes UTF-8 without a byte order mark and with plain line feeds on every platform.
    return file.replaceWithText (juce::String::fromUTF8 (text.data(), int (text.size())), false, false, "\n");
}
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: brisvantolumen_describe_lv2 BUNDLE_FOLDER BINARY_NAME\n";
        return 2;
    }

    // Declared before the processor so that JUCE is running when it is made and still running when
    // it is destroyed.
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const BrisvantolumenAudioProcessor processor;

    // A bundle built before may hold descriptions that no longer belong.
    for (const auto& stale : bundle.findChildFiles (juce::File::findFiles, false, "*.ttl"))
        stale.deleteFile();

    // createDirectory() also succeeds for an existing folder. The first step that fails skips the
    // rest and leads to exit code 1; wrong usage gives 2.
    if (! bundle.createDirectory()
        || ! write (bundle.getChildFile ("manifest.ttl"), manifest (argv[2]))
        || ! write (bundle.getChildFile (JucePlugin_Name ".ttl"), description (processor)))
    {
        std::cerr << "cannot write the description into " << argv[1] << "\n";
        return 1;
    }

    return 0;
}
