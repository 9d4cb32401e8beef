// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace render
{

/** The file a path on the command line names, from the working folder. */
juce::File fileFor (const std::string& path);

/** An output written to a hidden temporary file beside its target and
    renamed over it only by commit(); dropped otherwise. */
class PendingFile
{
public:
    /** Checks that path may be written (not the input, not a folder, not an
        existing file unless forced) and creates its temporary file. Throws
        ToolError. */
    PendingFile (const std::string& path, bool force, const juce::File& input);

    const juce::File& file() const noexcept { return temporary->getFile(); }
    const juce::File& targetFile() const noexcept { return target; }
    const std::string& path() const noexcept { return shownPath; }

    void commit();

private:
    std::string shownPath;
    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temporary;

    JUCE_DECLARE_NON_COPYABLE (PendingFile)
};

} // namespace render
