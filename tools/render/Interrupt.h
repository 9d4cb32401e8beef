// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

namespace render
{

/** Ctrl-C, SIGTERM and SIGHUP end the tool at once in every phase (parsing,
    loading, restoring, rendering, writing) with status 128 + the signal,
    once every temporary file still registered is removed. SIGXFSZ and
    SIGPIPE are ignored, so that a file-size limit or a reader gone away is
    a write error the tool reports. */
void catchInterrupts();

/** Registers a temporary file for removal should a signal end the tool;
    returns its slot, or -1 when every slot is taken. */
int keepTemporary (const std::string& path) noexcept;

/** Drops the slot: the file is renamed into place or removed. */
void forgetTemporary (int slot) noexcept;

/** While one exists, a signal waits for it to end, so that outputs are
    renamed into place all or none; it then ends the tool. */
class InterruptsDeferred
{
public:
    InterruptsDeferred() noexcept;
    ~InterruptsDeferred();

    InterruptsDeferred (const InterruptsDeferred&) = delete;
    InterruptsDeferred& operator= (const InterruptsDeferred&) = delete;
};

} // namespace render
