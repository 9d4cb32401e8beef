// SPDX-License-Identifier: GPL-3.0-or-later

#include "PendingFile.h"

#include "Interrupt.h"
#include "ShownText.h"
#include "ToolError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace render
{

namespace fs = std::filesystem;

namespace
{
    // Writes an output to a hidden temporary file in the target's own folder, so that the target
    // itself is touched only by the final move. The constructor makes the checks that need no
    // file, file() creates the temporary on first use, write() fills it and commit() moves it.
    // They share the member temporary: while it is empty there is nothing to remove, which holds
    // before file() and again after commit() or remove().
    std::string systemReason (int error)
    {
        std::string text = std::strerror (error);

        if (! text.empty() && text[0] >= 'A' && text[0] <= 'Z')
            text[0] = (char) (text[0] - 'A' + 'a');

        return text;
    }

    // lstat looks at the link itself, so a symbolic link to nowhere counts as existing; following
    // it would report the name as free.
    bool existsOrLinks (const fs::path& path)
    {
        struct stat status
        {};
        return lstat (path.c_str(), &status) == 0;
    }
}

bool isStandardStream (const std::string& path) noexcept
{
    return path == "-";
}

PendingFile::PendingFile (const std::string& path, bool forced, const fs::path& input)
    : shownPath (shownText (path)), target (path), force (forced)
{
    std::error_code error;

    // Compares file identity, so another spelling of the input's path or a link to it is caught
    // too. A target that does not exist yet gives false and passes. --force has no say here.
    if (! input.empty() && fs::equivalent (input, target, error))
        throw ToolError (shownPath + " is the input file; the input is never written over");

    if (fs::is_directory (target, error))
        throw ToolError ("cannot write " + shownPath + ": it is a folder");

    if (existsOrLinks (target) && ! force)
        throw ToolError (shownPath + " exists; use --force to replace it");

    // A bare "out.wav" has an empty parent path, which is no directory to the checks below, so "."
    // stands in for it.
    const auto folder = target.has_parent_path() ? target.parent_path() : fs::path (".");

    if (! fs::is_directory (folder, error))
        throw ToolError ("cannot write " + shownPath + ": the folder " + shownText (folder.native()) + " does not exist");

    // Creating and renaming entries needs write and search permission on the folder, whatever the
    // mode of an existing target.
    if (access (folder.c_str(), W_OK | X_OK) != 0)
        throw ToolError ("cannot write " + shownPath + ": the folder is not writable");
}

PendingFile::~PendingFile()
{
    remove();
}

const std::string& PendingFile::file()
{
    if (! temporary.empty())
        return temporary;

    std::random_device device;
    std::mt19937_64 random ((std::uint64_t) device() << 32 | device());
    const auto folder = target.has_parent_path() ? target.parent_path() : fs::path();

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        // The mask keeps 48 bits, or 12 hex digits: with the dot, ".tmp" and the final zero that
        // is 18 bytes of the 24.
        char suffix[24];
        std::snprintf (suffix, sizeof (suffix), ".%012llx.tmp", (unsigned long long) (random() & 0xffffffffffffULL));
        const auto name = (folder / ("." + target.filename().native() + suffix)).native();

        // Registered before it exists, so that no signal can leave it behind.
        const auto kept = keepTemporary (name);
        // O_EXCL fails with EEXIST when the name is taken, even by a link, which leads to another
        // attempt. The umask narrows 0666, so the finished output gets the permissions of an
        // ordinary new file.
        const auto descriptor = open (name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (descriptor >= 0)
        {
            close (descriptor);
            temporary = name;
            slot = kept;
            return temporary;
        }

        // Saved first, since the next call could change errno.
        const auto reason = errno;
        forgetTemporary (kept);

        if (reason != EEXIST)
            throw ToolError ("cannot write " + shownPath + ": " + systemReason (reason));
    }

    throw ToolError ("cannot write " + shownPath + ": no free temporary name beside it");
}

void PendingFile::write (const void* data, size_t size)
{
    // O_TRUNC makes each call replace the contents instead of adding to them.
    const auto descriptor = open (file().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    auto reason = descriptor < 0 ? errno : 0;

    for (size_t done = 0; reason == 0 && done < size;)
    {
        const auto written = ::write (descriptor, static_cast<const char*> (data) + done, size - done);

        if (written < 0 && errno == EINTR)
            continue;

        // A write may take only part of the data, hence the loop. Zero bytes taken counts as a
        // full disk, or the loop would not end.
        if (written <= 0)
            reason = written < 0 ? errno : ENOSPC;
        else
            done += (size_t) written;
    }

    // close can report a write error that was delayed. It runs even after a failed write, and the
    // earlier reason is kept.
    if (descriptor >= 0 && close (descriptor) != 0 && reason == 0)
        reason = errno;

    if (reason != 0)
        throw ToolError ("cannot write " + shownPath + ": " + systemReason (reason));
}

void PendingFile::commit()
{
    // Without an earlier write this creates the temporary, so the target becomes an empty file.
    file();

    if (force)
    {
        if (std::rename (temporary.c_str(), target.c_str()) != 0)
            throw ToolError ("cannot write " + shownPath + ": " + systemReason (errno));
    }
    else if (renameat2 (AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
    {
        auto reason = errno;

        // File systems without the no-replace rename: a hard link is as
        // atomic; without links either, a check that is not.
        if (reason == EINVAL || reason == ENOSYS)
        {
            if (link (temporary.c_str(), target.c_str()) == 0)
            {
                // After link both names lead to the same file, so dropping the temporary name
                // completes the move.
                unlink (temporary.c_str());
                reason = 0;
            }
            else
            {
                reason = errno;

                if (reason != EEXIST && ! existsOrLinks (target))
                    reason = std::rename (temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
            }
        }

        if (reason == EEXIST)
            throw ToolError (shownPath + " appeared while the tool ran; use --force to replace it");

        if (reason != 0)
            throw ToolError ("cannot write " + shownPath + ": " + systemReason (reason));
    }

    // Reached only once the move has worked; after a throw the temporary stays set and the
    // destructor removes it.
    forgetTemporary (slot);
    temporary.clear();
    slot = -1;
}

void PendingFile::remove() noexcept
{
    if (temporary.empty())
        return;

    // Unlinked before it is forgotten, so a signal between the two steps still finds the name
    // registered.
    unlink (temporary.c_str());
    forgetTemporary (slot);
    temporary.clear();
    slot = -1;
}

} // namespace render
