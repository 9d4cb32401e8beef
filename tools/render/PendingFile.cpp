// SPDX-License-Identifier: GPL-3.0-or-later

#include "PendingFile.h"

#include "ToolError.h"

#include <filesystem>

namespace render
{

juce::File fileFor (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

PendingFile::PendingFile (const std::string& path, bool force, const juce::File& input)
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

void PendingFile::commit()
{
    if (! temporary->overwriteTargetFileWithTemporary())
        throw ToolError ("cannot write " + shownPath);
}

} // namespace render
