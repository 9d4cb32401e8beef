// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <filesystem>
#include <string>

namespace render
{

/** Whether a path on the command line is "-": standard input or output. */
bool isStandardStream (const std::string& path) noexcept;

/** An output written to a hidden temporary file beside its target, made
    only when it is first written, and moved into place only by commit();
    removed otherwise, and by a signal that ends the tool. Paths are the
    bytes given. */
class PendingFile
{
public:
    /** Checks that path may be written (not the input, not a folder, not an
        existing file or link unless forced). Throws ToolError. */
    PendingFile (const std::string& path, bool force, const std::filesystem::path& input);
    ~PendingFile();

    /** The temporary file, created on the first call. Throws ToolError. */
    const std::string& file();

    /** Writes the whole of the temporary file. Throws ToolError. */
    void write (const void* data, size_t size);

    const std::filesystem::path& targetFile() const noexcept { return target; }

    /** The path as messages show it. */
    const std::string& path() const noexcept { return shownPath; }

    /** Moves the temporary file into place; without force it never replaces
        a file that appeared meanwhile. Throws ToolError. */
    void commit();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

private:
    void remove() noexcept;

    std::string shownPath;
    std::filesystem::path target;
    std::string temporary;
    bool force;
    int slot = -1;
};

} // namespace render
