// SPDX-License-Identifier: GPL-3.0-or-later

#include "Vst2Host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>

namespace
{
// Windows: the four dlfcn calls that Module makes, over LoadLibrary.
// Like dlerror, the error text is per thread and read once.
constexpr int RTLD_NOW = 0;
// Both flags are 0 because the dlopen() below ignores its second argument; they only let
// Module::load() read the same on each platform.
constexpr int RTLD_LOCAL = 0;

thread_local char loadError[256] = {};
thread_local bool hasLoadError = false;

void* dlopen (const char* path, int) noexcept
{
    HMODULE module = LoadLibraryA (path);

    if (module == nullptr)
    {
        // Read at once, since a later system call may replace the thread's error code.
        const DWORD code = GetLastError();
        const DWORD length = FormatMessageA (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                             nullptr, code, 0, loadError, sizeof (loadError), nullptr);
        if (length == 0)
            std::snprintf (loadError, sizeof (loadError), "error %lu", static_cast<unsigned long> (code));

        // System messages end in a line break, which would split the HostError text that
        // Module::load() builds around them. The loop strips from the end and stops at the first
        // other character.
        for (auto end = std::strlen (loadError); end > 0 && (loadError[end - 1] == '\n' || loadError[end - 1] == '\r'); --end)
            loadError[end - 1] = 0;

        hasLoadError = true;
    }

    return reinterpret_cast<void*> (module);
}

void* dlsym (void* handle, const char* name) noexcept
{
    return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (handle), name));
}

int dlclose (void* handle) noexcept
{
    return FreeLibrary (static_cast<HMODULE> (handle)) ? 0 : -1;
}

// The flag, not the text, is what reading clears. The pointer leads into the thread's buffer and
// keeps its text until the next failed dlopen() on this thread.
const char* dlerror() noexcept
{
    const bool had = hasLoadError;
    hasLoadError = false;
    return had ? loadError : nullptr;
}
}
#else
 #include <dlfcn.h>
#endif

namespace vst2
{

namespace
{
    // The effect being created on this thread: a plug-in may call the host
    // from inside VSTPluginMain, before the host knows its record.
    thread_local Plugin* pluginBeingCreated = nullptr;

    // The dispatcher passes no length along with a text buffer, so a plug-in cannot be told this
    // size; making it smaller takes room from every text query.
    constexpr size_t textBufferSize = 256;

#if defined(_WIN32)
    // The first character is also the one Module::load() builds a path with, so the order matters.
    // The colon makes a name such as C:gain.dll count as having a folder.
    constexpr const char* pathSeparators = "\\/:";
#else
    constexpr const char* pathSeparators = "/";
#endif

    // Tests by opening for reading, so a file that exists but cannot be read counts as absent.
    bool fileExists (const std::string& path) noexcept
    {
        if (auto* file = std::fopen (path.c_str(), "rb"))
        {
            std::fclose (file);
            return true;
        }

        return false;
    }

    std::string hexText (int32_t value)
    {
        char text[16];
        // The cast prints a negative value as its 32 bits. The text takes at most 10 characters
        // and a zero, within the 16.
        std::snprintf (text, sizeof (text), "0x%08x", static_cast<unsigned> (value));
        return text;
    }

    // Fills the whole destination, as strncpy pads with zeros: with a size of 64 all 64 bytes are
    // written, at most 63 of them text. The size given must therefore not exceed the real buffer.
    void copyText (void* destination, const char* text, size_t destinationSize) noexcept
    {
        if (destination == nullptr || destinationSize == 0)
            return;

        auto* dest = static_cast<char*> (destination);
        std::strncpy (dest, text, destinationSize - 1);
        dest[destinationSize - 1] = 0;
    }
}

//==============================================================================
Module::Module (std::string p, void* h, EntryProc e) noexcept
    : path (std::move (p)), handle (h), entry (e)
{
}

Module::~Module()
{
    if (handle != nullptr)
        dlclose (handle);
}

std::shared_ptr<Module> Module::load (const std::string& path)
{
    // A name without a folder is looked up on the library path; one that
    // names a file here is what the user meant.
    auto opened = path;

    // "gain.so" becomes "./gain.so" if that file is here, while "lib/gain.so" stays as given.
    // Error messages keep the caller's spelling.
    if (opened.find_first_of (pathSeparators) == std::string::npos && fileExists (opened))
        opened = std::string (".") + pathSeparators[0] + opened;

    // Drops an error left by an earlier call on this thread, so that the reason read below belongs
    // to this dlopen().
    dlerror();
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a later call;
    // RTLD_LOCAL keeps the module's symbols from serving modules loaded after it.
    void* handle = dlopen (opened.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        // Kept in a variable because reading the error clears it: a second dlerror() would give
        // null.
        const char* reason = dlerror();
        throw HostError ("cannot load module " + path + ": " + (reason != nullptr ? reason : "unknown error"));
    }

    // Modules built before VST 2.4 export the entry point as main only.
    auto entry = reinterpret_cast<EntryProc> (dlsym (handle, "VSTPluginMain"));

    // Older Linux modules export the same entry as "main".
    if (entry == nullptr)
        entry = reinterpret_cast<EntryProc> (dlsym (handle, "main"));

    if (entry == nullptr)
        entry = reinterpret_cast<EntryProc> (dlsym (handle, "main"));

    if (entry == nullptr)
    {
        // No Module owns the handle yet, so it has to be closed by hand before the throw.
        dlclose (handle);
        throw HostError ("module " + path + " has no VSTPluginMain (nor the older main)");
    }

    return std::shared_ptr<Module> (new Module (path, handle, entry));
}

//==============================================================================
int CallbackLog::count (int32_t opcode) const noexcept
{
    return opcode >= 0 && opcode < maxOpcode ? counts[(size_t) opcode].load (std::memory_order_relaxed) : 0;
}

std::vector<CallbackLog::Call> CallbackLog::calls() const
{
    std::vector<Call> result;
    // nextSlot goes on counting after the slots have run out, hence the limit.
    const auto used = std::min (nextSlot.load (std::memory_order_relaxed), maxCalls);

    // Stops at the first slot still being written, so the result is an unbroken run from the first
    // call: with 0, 1 and 3 complete and 2 not, it holds two calls. The acquire pairs with the
    // release in record() and makes the slot's other fields visible.
    for (size_t i = 0; i < used && slots[i].complete.load (std::memory_order_acquire); ++i)
        result.push_back ({ slots[i].opcode.load (std::memory_order_relaxed),
                            slots[i].index.load (std::memory_order_relaxed),
                            slots[i].opt.load (std::memory_order_relaxed) });

    return result;
}

void CallbackLog::record (int32_t opcode, int32_t index, float opt) noexcept
{
    if (opcode >= 0 && opcode < maxOpcode)
        counts[(size_t) opcode].fetch_add (1, std::memory_order_relaxed);

    // Each caller gets a slot number of its own, so threads calling at once never write to the
    // same slot. Calls beyond maxCalls are counted but not listed.
    const auto slot = nextSlot.fetch_add (1, std::memory_order_relaxed);

    if (slot < maxCalls)
    {
        slots[slot].opcode.store (opcode, std::memory_order_relaxed);
        slots[slot].index.store (index, std::memory_order_relaxed);
        slots[slot].opt.store (opt, std::memory_order_relaxed);
        // Must stay the last store: calls() takes the flag to mean that the three fields before it
        // are written.
        slots[slot].complete.store (true, std::memory_order_release);
    }

    if (opcode == audioMasterAutomate)
    {
        // Kept apart from the slots, so the latest automation is still recorded when they are
        // full.
        automatedIndex.store (index, std::memory_order_relaxed);
        automatedValue.store (opt, std::memory_order_relaxed);
    }
}

//==============================================================================
Plugin::Plugin (std::shared_ptr<Module> m, HostSettings s)
    : owner (std::move (m)), hostSettings (s)
{
    if (owner == nullptr)
        throw HostError ("no module to create an effect from");

    AEffect* created = nullptr;
    // Set before the entry point runs, because the plug-in may ask for the host's version from
    // inside it. The settings and the log are already constructed by then, so answer() can serve
    // such calls.
    pluginBeingCreated = this;

    try
    {
        created = owner->getEntryPoint() (&Plugin::hostCallback);
    }
    catch (...)
    {
        // Cleared on this path too, or a later callback on this thread would reach a Plugin whose
        // construction failed.
        pluginBeingCreated = nullptr;
        throw HostError ("module " + owner->getPath() + ": VSTPluginMain threw an exception");
    }

    pluginBeingCreated = nullptr;

    if (created == nullptr)
        throw HostError ("module " + owner->getPath() + ": VSTPluginMain returned no effect");

    // Checked before anything is written to the record: only with the right magic can its user
    // field be taken to be where AEffect has it.
    if (created->magic != effectMagic)
        throw HostError ("module " + owner->getPath() + ": effect record has magic " + hexText (created->magic)
                         + " instead of " + hexText (effectMagic));

    aeffect = created;
    // From here on hostCallback() finds this object through the record, so its address must stay
    // the same while the effect lives.
    aeffect->user = this;
}

std::unique_ptr<Plugin> Plugin::load (const std::string& modulePath, HostSettings settings)
{
    return std::make_unique<Plugin> (Module::load (modulePath), settings);
}

Plugin::~Plugin()
{
    // Runs before the members are destroyed, so this object's hold on the module lasts through
    // effClose.
    close();
}

intptr_t Plugin::hostCallback (AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // The user field is null until the constructor has set it, and some plug-ins pass no record at
    // all; both cases fall through to the effect being created on this thread.
    auto* plugin = effect != nullptr && effect->magic == effectMagic ? static_cast<Plugin*> (effect->user) : nullptr;

    if (plugin == nullptr)
        plugin = pluginBeingCreated;

    // A call that belongs to no known effect, such as one from another thread during creation. The
    // version is still answered, as plug-ins may take 0 for a host too old to run in; nothing is
    // logged.
    if (plugin == nullptr)
        return opcode == audioMasterVersion ? hostVstVersion : 0;

    return plugin->answer (opcode, index, value, ptr, opt);
}

intptr_t Plugin::answer (int32_t opcode, int32_t index, intptr_t, void* ptr, float opt) noexcept
{
    log.record (opcode, index, opt);

    switch (opcode)
    {
        case audioMasterVersion: return hostSettings.versionAnswer;
        // The answer is a pointer to time information; null tells the plug-in that there is none.
        case audioMasterGetTime: return 0;
        // The reply is an integer, so a fraction is cut off: 44100.5 is answered as 44100.
        case audioMasterGetSampleRate: return (intptr_t) hostSettings.sampleRate;
        case audioMasterGetBlockSize: return hostSettings.blockSize;
        case audioMasterGetCurrentProcessLevel: return hostSettings.processLevel;
        case audioMasterGetLanguage: return 1; // English
        case audioMasterGetVendorVersion: return 1;
        case audioMasterGetVendorString: copyText (ptr, "Marovel Audio", 64); return 1;
        case audioMasterGetProductString: copyText (ptr, "vst2host", 64); return 1;
        default: return 0;
    }
}

//==============================================================================
intptr_t Plugin::dispatch (int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // After close() each query made through here gives 0, and the text queries an empty string,
    // instead of using a record that is gone.
    if (aeffect == nullptr)
        return 0;

    return aeffect->dispatcher (aeffect, opcode, index, value, ptr, opt);
}

void Plugin::open() { dispatch (effOpen); }

void Plugin::close()
{
    if (aeffect == nullptr)
        return;

    // The plug-in must be switched off before it is closed, and only resume() and suspend() keep
    // track of that.
    if (resumed)
        suspend();

    // Sent even if open() was never called, since it is the call by which a plug-in frees itself
    // and its record. The pointer is dropped right after it, which also makes a second close() do
    // nothing.
    dispatch (effClose);
    aeffect = nullptr;
}

// The rate travels in the float argument and the block size in the integer value. Neither call
// suspends a running effect or changes hostSettings, from which answer() replies.
void Plugin::setSampleRate (double rate) { dispatch (effSetSampleRate, 0, 0, nullptr, (float) rate); }
void Plugin::setBlockSize (int samples) { dispatch (effSetBlockSize, 0, samples); }
void Plugin::resume()
{
    dispatch (effMainsChanged, 0, 1);
    resumed = true;
}
void Plugin::suspend()
{
    dispatch (effMainsChanged, 0, 0);
    resumed = false;
}

std::string Plugin::textFrom (int32_t opcode, int index)
{
    // Zeroed first, so a plug-in that ignores the opcode yields an empty string.
    char text[textBufferSize] = {};
    dispatch (opcode, index, 0, text);
    // Ends the string inside the buffer even if the plug-in filled it without a terminator.
    text[textBufferSize - 1] = 0;
    return text;
}

std::string Plugin::effectName() { return textFrom (effGetEffectName, 0); }
std::string Plugin::vendorString() { return textFrom (effGetVendorString, 0); }
std::string Plugin::productString() { return textFrom (effGetProductString, 0); }
intptr_t Plugin::vendorVersion() { return dispatch (effGetVendorVersion); }
intptr_t Plugin::vstVersion() { return dispatch (effGetVstVersion); }
intptr_t Plugin::category() { return dispatch (effGetPlugCategory); }
intptr_t Plugin::tailSize() { return dispatch (effGetTailSize); }
intptr_t Plugin::setBypass (bool bypassed) { return dispatch (effSetBypass, 0, bypassed ? 1 : 0); }

intptr_t Plugin::canDo (const std::string& capability)
{
    // The dispatcher takes a pointer to non-const text, so the plug-in gets a zero-terminated
    // copy. Its answer is passed on raw: by convention 1 is yes, -1 no and 0 unknown.
    std::vector<char> text (capability.begin(), capability.end());
    text.push_back (0);
    return dispatch (effCanDo, 0, 0, text.data());
}

std::optional<PinProperties> Plugin::pinProperties (int32_t opcode, int index)
{
    PinProperties properties {};

    // Zero means the plug-in did not describe this pin, so whatever it left in the structure is
    // discarded.
    if (dispatch (opcode, index, 0, &properties) == 0)
        return std::nullopt;

    properties.label[sizeof (properties.label) - 1] = 0;
    return properties;
}

std::optional<PinProperties> Plugin::inputProperties (int index) { return pinProperties (effGetInputProperties, index); }
std::optional<PinProperties> Plugin::outputProperties (int index) { return pinProperties (effGetOutputProperties, index); }

std::string Plugin::parameterName (int index) { return textFrom (effGetParamName, index); }
std::string Plugin::parameterDisplay (int index) { return textFrom (effGetParamDisplay, index); }
std::string Plugin::parameterLabel (int index) { return textFrom (effGetParamLabel, index); }

float Plugin::getParameter (int index)
{
    // Goes straight to the record's function, not through dispatch(), hence its own check. The
    // index is passed unchecked and must lie below numParams. A closed effect gives 0, the same as
    // a parameter at its minimum.
    return aeffect != nullptr ? aeffect->getParameter (aeffect, index) : 0.0f;
}

void Plugin::setParameter (int index, float value)
{
    if (aeffect != nullptr)
        aeffect->setParameter (aeffect, index, value);
}

std::vector<uint8_t> Plugin::getChunk (bool currentProgramOnly)
{
    void* data = nullptr;
    // Index 1 asks for the current program, 0 for the whole bank; setChunk() uses the same values,
    // so a chunk must go back with the flag it was taken with.
    const auto size = dispatch (effGetChunk, currentProgramOnly ? 1 : 0, 0, &data);

    if (size <= 0 || data == nullptr)
        return {};

    const auto* bytes = static_cast<const uint8_t*> (data);
    // The memory belongs to the plug-in, which may reuse or free it later, so the caller gets a
    // copy.
    return std::vector<uint8_t> (bytes, bytes + size);
}

intptr_t Plugin::setChunk (const void* data, size_t size, bool currentProgramOnly)
{
    return dispatch (effSetChunk, currentProgramOnly ? 1 : 0, (intptr_t) size, const_cast<void*> (data));
}

intptr_t Plugin::setChunk (const std::vector<uint8_t>& chunk, bool currentProgramOnly)
{
    return setChunk (chunk.data(), chunk.size(), currentProgramOnly);
}

std::optional<ERect> Plugin::editGetRect()
{
    ERect* rect = nullptr;
    // The return value is ignored: whether there is a rectangle is judged by the pointer alone. It
    // leads into the plug-in's memory and is copied below.
    dispatch (effEditGetRect, 0, 0, &rect);

    if (rect == nullptr)
        return std::nullopt;

    return *rect;
}

intptr_t Plugin::editOpen (void* parentWindow) { return dispatch (effEditOpen, 0, 0, parentWindow); }
void Plugin::editClose() { dispatch (effEditClose); }
void Plugin::editIdle() { dispatch (effEditIdle); }

// The arrays need one pointer for each of the record's numInputs and numOutputs, each to
// numSamples floats. Without an effect or its function the outputs are left as they were, not
// silenced.
void Plugin::processReplacing (float* const* inputs, float* const* outputs, int numSamples)
{
    if (aeffect != nullptr && aeffect->processReplacing != nullptr)
        aeffect->processReplacing (aeffect, const_cast<float**> (inputs), const_cast<float**> (outputs), numSamples);
}

} // namespace vst2
