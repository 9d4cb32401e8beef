// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A small VST 2.4 host: loads a module, creates its effect and talks to it
// through the raw dispatcher. Plain C++, no JUCE, so that it can host any
// VST2 module (ours included) without sharing a framework with it.
//
// Threads: a Plugin is driven by its owner's threads like any VST2 effect
// (one control thread, one audio thread). The plug-in may call the host back
// from any of them; the callback only reads settings fixed before the effect
// was created and counts calls in atomics.

#include "Vst2Abi.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vst2
{

/** Every failure to load or create an effect: a one-line message that names the module. */
class HostError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** A loaded module file. Plug-ins made from it share it, so it stays loaded
    until the last of them is destroyed. */
class Module
{
public:
    /** Loads the module and finds its entry point (VSTPluginMain, else the
        older main); throws HostError if either fails. A name without a folder
        opens the file of that name in the working folder if there is one, and
        is otherwise looked up on the library path. */
    static std::shared_ptr<Module> load (const std::string& path);

    ~Module();

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    const std::string& getPath() const noexcept { return path; }
    EntryProc getEntryPoint() const noexcept { return entry; }

private:
    Module (std::string path, void* handle, EntryProc entry) noexcept;

    std::string path;
    void* handle = nullptr;
    EntryProc entry = nullptr;
};

/** What the host answers when a plug-in asks. Fixed once the effect exists. */
struct HostSettings
{
    double sampleRate = 44100.0;
    int blockSize = 512;
    int32_t processLevel = kVstProcessLevelRealtime;
    intptr_t versionAnswer = hostVstVersion; // 0 makes a conforming plug-in refuse to start
};

/** Counts of what the plug-in asked the host, by host opcode, and the order
    of the first maxCalls calls. */
class CallbackLog
{
public:
    static constexpr int maxOpcode = 64;
    static constexpr size_t maxCalls = 4096;

    struct Call
    {
        int32_t opcode;
        int32_t index;
        float opt;
    };

    int count (int32_t opcode) const noexcept;
    /** The calls recorded so far, oldest first; read it once the calls of interest are over. */
    std::vector<Call> calls() const;
    int lastAutomatedIndex() const noexcept { return automatedIndex.load (std::memory_order_relaxed); }
    float lastAutomatedValue() const noexcept { return automatedValue.load (std::memory_order_relaxed); }

    void record (int32_t opcode, int32_t index, float opt) noexcept;

private:
    // Relaxed throughout: these are statistics read after the calls they count.
    std::array<std::atomic<int>, maxOpcode> counts {};

    // Each caller claims a slot, fills it and marks it complete; calls() stops
    // at the first slot not complete yet.
    struct Slot
    {
        std::atomic<int32_t> opcode { 0 }, index { 0 }; // relaxed: published by complete
        std::atomic<float> opt { 0.0f }; // relaxed: as above
        std::atomic<bool> complete { false }; // release when filled, acquire in calls()
    };

    std::array<Slot, maxCalls> slots;
    std::atomic<size_t> nextSlot { 0 }; // relaxed: only hands out slots
    std::atomic<int> automatedIndex { -1 };
    std::atomic<float> automatedValue { 0.0f };
};

/** One effect created from a module, with typed helpers for the dispatcher. */
class Plugin
{
public:
    /** Calls the module's entry point with this host's callback. Throws
        HostError when it returns no effect or a record without the VST magic. */
    explicit Plugin (std::shared_ptr<Module> module, HostSettings settings = {});

    /** Loads the module and creates an effect from it. */
    static std::unique_ptr<Plugin> load (const std::string& modulePath, HostSettings settings = {});

    /** Suspends and closes the effect if the owner has not. */
    ~Plugin();

    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    /** The effect record; not valid after close(). */
    AEffect& effect() const noexcept { return *aeffect; }
    bool isClosed() const noexcept { return aeffect == nullptr; }
    const CallbackLog& callbacks() const noexcept { return log; }
    const HostSettings& settings() const noexcept { return hostSettings; }
    const std::shared_ptr<Module>& module() const noexcept { return owner; }

    /** The raw dispatcher; returns 0 once the effect is closed. */
    intptr_t dispatch (int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

    void open();
    /** effClose: the plug-in deletes its record. Suspends first if resumed. */
    void close();

    void setSampleRate (double rate);
    void setBlockSize (int samples);
    void resume(); // effMainsChanged 1
    void suspend(); // effMainsChanged 0
    bool isResumed() const noexcept { return resumed; }

    std::string effectName();
    std::string vendorString();
    std::string productString();
    intptr_t vendorVersion();
    intptr_t vstVersion();
    intptr_t category();
    intptr_t tailSize();
    intptr_t canDo (const std::string& capability);
    intptr_t setBypass (bool bypassed);

    std::optional<PinProperties> inputProperties (int index);
    std::optional<PinProperties> outputProperties (int index);

    int numParameters() const noexcept { return aeffect != nullptr ? aeffect->numParams : 0; }
    std::string parameterName (int index);
    std::string parameterDisplay (int index);
    std::string parameterLabel (int index);
    float getParameter (int index);
    void setParameter (int index, float value);

    /** effGetChunk: a copy of the plug-in's state (empty if it gives none). */
    std::vector<uint8_t> getChunk (bool currentProgramOnly = false);
    intptr_t setChunk (const void* data, size_t size, bool currentProgramOnly = false);
    intptr_t setChunk (const std::vector<uint8_t>& chunk, bool currentProgramOnly = false);

    std::optional<ERect> editGetRect();
    intptr_t editOpen (void* parentWindow);
    void editClose();
    void editIdle();

    /** processReplacing with numInputs() input and numOutputs() output channels. */
    void processReplacing (float* const* inputs, float* const* outputs, int numSamples);

    int numInputs() const noexcept { return aeffect != nullptr ? aeffect->numInputs : 0; }
    int numOutputs() const noexcept { return aeffect != nullptr ? aeffect->numOutputs : 0; }

private:
    static intptr_t hostCallback (AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    intptr_t answer (int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) noexcept;
    std::string textFrom (int32_t opcode, int index);
    std::optional<PinProperties> pinProperties (int32_t opcode, int index);

    std::shared_ptr<Module> owner;
    HostSettings hostSettings;
    CallbackLog log;
    AEffect* aeffect = nullptr;
    bool resumed = false;
};

} // namespace vst2
