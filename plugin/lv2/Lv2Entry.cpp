// SPDX-License-Identifier: GPL-3.0-or-later

// The LV2 form's entry layer: LV2's C interface in front of the same
// processor that the VST forms wrap, without JUCE's LV2 client.
//
// Parameters are control input ports in their own units (Lv2Ports), which
// the host owns: it writes them, shows them, saves them with its session and
// automates them. State is the plug-in's own chunk, under the key and in the
// text that JUCE's LV2 client used for it (the URI plus ":StateString", the
// chunk in JUCE's base64 as an atom:String), so sessions saved by the form
// that JUCE's client built restore here, and the other way round.
//
// Threads, as LV2 classes them:
//  - instantiate, activate, deactivate, the state's save and restore and
//    cleanup ("instantiation" class) never run at the same time as run() for
//    the same instance; activate prepares the processor at the rate given to
//    instantiate and the longest block the host declared (buf-size's
//    maxBlockLength or nominalBlockLength, else a default), run() hands the
//    processor longer blocks in pieces of that length.
//  - run() ("audio" class) reads the control ports, hands each changed value
//    to the base's host path (setParameterValue, which schedules it for the
//    block that follows at once) and processes. It never allocates, locks or
//    waits: the buffer it hands on refers to the host's memory.
//  - the UI (Lv2Ui.cpp) runs on the host's UI thread and reads the processor
//    and lastPortValue() of this instance through instance-access.
//
// The port rule: run() applies a port's value only when it differs from the
// value it read the last time, and from what the parameter already shows
// through that port. After a restore, the first run() takes the value that
// the processor held before the restore as the one read last: a host that
// restores a state and keeps the port values it had (Ardour opening a
// session saved by the form JUCE's client built, which has no port values)
// does not put them back over the restored ones, while a value the host set
// and the processor never saw (JUCE's hosting makes a new instance at a new
// rate and restores the old one's state into it) still reaches it. The host learns the restored values from the UI,
// which writes the processor's values to the ports whose host value the
// audio thread has read and the processor does not hold (Lv2Ui.cpp). Without
// a UI, LV2 gives a plug-in no way to set its host's input ports: a host
// then shows its own values while the plug-in plays the restored ones, until
// the next change.
//
// Hosts tried, and what they show of the rule:
//  - Ardour 7.3 (headless through ardour7-lua, its GUI under Xvfb) keeps the
//    ports' values in its session and restores them with the state; a
//    session saved by the form JUCE's client built has none for these
//    ports, so they hold their defaults, which the rule leaves unapplied,
//    and Ardour shows those until the UI opens and writes the restored ones.
//  - JUCE 7.0.5's LV2 hosting makes a new instance at every prepareToPlay
//    and restores the old one's state and port values into it; a value it
//    had not yet written to a port (it writes with the next block) is lost
//    there, whatever the plug-in does. It maps each port's range linearly
//    onto 0..1, whatever its scale, and shows no units.
//  - jalv 1.6.6 (console, JACK dummy server) and lv2apply (lilv 0.24.14)
//    set the ports before activate(), where they are read as the first
//    block's settings; lv2apply gives no urid:map, and so has no state.
//  - lv2info and lv2_validate read the description.

#include "plugin/lv2/Lv2Entry.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstring>

#ifndef BRISVANTOLUMEN_LV2_URI
 #error "BRISVANTOLUMEN_LV2_URI must name the plug-in"
#endif

namespace
{
constexpr int defaultBlockLength = 4096;
constexpr int longestBlockLength = 1 << 16;

const char* const stateKey = BRISVANTOLUMEN_LV2_URI ":StateString";

const void* featureData (const LV2_Feature* const* features, const char* uri) noexcept
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return (*feature)->data;

    return nullptr;
}

// The longest block the host declared, if any: an atom:Int option.
int declaredBlockLength (const LV2_Feature* const* features)
{
    auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
    auto* options = static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options));

    if (map == nullptr || options == nullptr)
        return defaultBlockLength;

    const auto intType = map->map (map->handle, LV2_ATOM__Int);
    int found = 0;

    for (const auto* key : { LV2_BUF_SIZE__maxBlockLength, LV2_BUF_SIZE__nominalBlockLength })
    {
        const auto urid = map->map (map->handle, key);

        for (auto* option = options; option->key != 0 || option->value != nullptr; ++option)
            if (option->key == urid && option->type == intType && option->size == sizeof (int32_t) && option->value != nullptr)
                found = std::max (found, *static_cast<const int32_t*> (option->value));

        if (found > 0)
            break;
    }

    return found > 0 ? std::min (found, longestBlockLength) : defaultBlockLength;
}

// A host without urid:map (lv2apply) has no state to save: 0 for both.
struct Urids
{
    explicit Urids (const LV2_URID_Map* map)
        : key (map != nullptr ? map->map (map->handle, stateKey) : 0),
          string (map != nullptr ? map->map (map->handle, LV2_ATOM__String) : 0)
    {
    }

    LV2_URID key, string;
};

// What the host's handle points to: the instance, and the URIDs its state
// calls use.
struct Handle
{
    Lv2Instance instance;
    Urids urids;
};
}

Lv2Instance::Lv2Instance (double rate, int maximumBlock)
    : sampleRate (rate), maximumBlockLength (maximumBlock)
{
    // The processor asks which wrapper it is in as it is made.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
    plugin = std::make_unique<BrisvantolumenAudioProcessor>();
    plugin->setRateAndBufferSizeDetails (sampleRate, maximumBlockLength);

    for (uint32_t i = 0; i < Lv2Ports::numControls; ++i)
    {
        seen[i].store (Lv2Ports::rangeOf (*plugin, i).defaultValue, std::memory_order_relaxed);
        checkAfterRestore[i].store (false, std::memory_order_relaxed);
    }
}

Lv2Instance::~Lv2Instance()
{
    if (active)
        deactivate();
}

void Lv2Instance::connect (uint32_t port, void* data) noexcept
{
    if (port >= Lv2Ports::firstControl && port < Lv2Ports::count)
        controls[port - Lv2Ports::firstControl] = static_cast<const float*> (data);
    else if (port == Lv2Ports::audioIn1 || port == Lv2Ports::audioIn2)
        inputs[port - Lv2Ports::audioIn1] = static_cast<const float*> (data);
    else if (port == Lv2Ports::audioOut1 || port == Lv2Ports::audioOut2)
        outputs[port - Lv2Ports::audioOut1] = static_cast<float*> (data);
}

void Lv2Instance::activate()
{
    // The values the host holds when it starts the instance are where the
    // first block starts from, not a change within it.
    readControlPorts();
    plugin->prepareToPlay (sampleRate, maximumBlockLength);
    active = true;
}

void Lv2Instance::deactivate()
{
    active = false;
    plugin->releaseResources();
}

void Lv2Instance::readControlPorts() noexcept
{
    for (uint32_t i = 0; i < Lv2Ports::numControls; ++i)
    {
        if (controls[i] == nullptr)
            continue;

        const auto value = *controls[i];

        // The first read after a restore: the value the processor held
        // before it is the host's stale copy, anything else a change.
        if (checkAfterRestore[i].exchange (false, std::memory_order_acquire))
            seen[i].store (valueBeforeRestore[i], std::memory_order_relaxed);

        // NaN compares unequal: such a value is read but never applied.
        if (value == seen[i].load (std::memory_order_relaxed) || std::isnan (value))
            continue;

        seen[i].store (value, std::memory_order_relaxed);

        if (value != Lv2Ports::portValueOf (*plugin, i))
            plugin->setParameterValue (int (i), Lv2Ports::ownValueOf (*plugin, i, value));
    }
}

void Lv2Instance::run (uint32_t numSamples) noexcept
{
    readControlPorts();

    if (inputs[0] == nullptr || inputs[1] == nullptr || outputs[0] == nullptr || outputs[1] == nullptr)
        return;

    for (int c = 0; c < 2; ++c)
        if (outputs[c] != inputs[c])
            std::memmove (outputs[c], inputs[c], sizeof (float) * numSamples);

    // A host that runs an instance it never activated hears it unchanged.
    if (! active)
        return;

    for (uint32_t start = 0; start < numSamples;)
    {
        const auto length = std::min (numSamples - start, uint32_t (maximumBlockLength));
        buffer.setDataToReferTo (outputs, 2, int (start), int (length));
        plugin->processBlock (buffer, noMidi);
        start += length;
    }
}

juce::MemoryBlock Lv2Instance::chunk()
{
    juce::MemoryBlock block;
    plugin->getStateInformation (block);
    return block;
}

void Lv2Instance::restore (const void* data, size_t size)
{
    for (uint32_t i = 0; i < Lv2Ports::numControls; ++i)
        valueBeforeRestore[i] = Lv2Ports::portValueOf (*plugin, i);

    plugin->setStateInformation (data, int (std::min (size, size_t (std::numeric_limits<int>::max()))));

    for (auto& check : checkAfterRestore)
        check.store (true, std::memory_order_release);
}

float Lv2Instance::lastPortValue (uint32_t port) const noexcept
{
    return port < Lv2Ports::numControls ? seen[port].load (std::memory_order_relaxed) : 0.0f;
}

//==============================================================================
namespace
{
Handle* handleOf (LV2_Handle h) noexcept { return static_cast<Handle*> (h); }

LV2_State_Status save (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t, const LV2_Feature* const*)
{
    try
    {
        auto* handle = handleOf (h);

        if (handle->urids.key == 0)
            return LV2_STATE_ERR_NO_FEATURE;

        const auto text = handle->instance.chunk().toBase64Encoding();
        return store (state, handle->urids.key, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1,
                      handle->urids.string, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }
    catch (const std::bad_alloc&)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restore (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t, const LV2_Feature* const*)
{
    auto* handle = handleOf (h);

    if (handle->urids.key == 0)
        return LV2_STATE_ERR_NO_FEATURE;

    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const auto* data = static_cast<const char*> (retrieve (state, handle->urids.key, &size, &type, &flags));

    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;

    if (type != handle->urids.string)
        return LV2_STATE_ERR_BAD_TYPE;

    try
    {
        // The text may or may not end in its zero byte.
        const auto length = size_t (std::find (data, data + size, '\0') - data);
        juce::MemoryBlock block;

        if (! block.fromBase64Encoding (juce::String::fromUTF8 (data, int (std::min (length, size_t (std::numeric_limits<int>::max()))))))
            return LV2_STATE_ERR_UNKNOWN;

        handle->instance.restore (block.getData(), block.getSize());
        return LV2_STATE_SUCCESS;
    }
    catch (const std::bad_alloc&)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const LV2_State_Interface stateInterface { save, restore };

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features)
{
    if (! (sampleRate > 0.0))
        return nullptr;

    try
    {
        auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
        return new Handle { Lv2Instance (sampleRate, declaredBlockLength (features)), Urids (map) };
    }
    catch (...)
    {
        return nullptr;
    }
}

const LV2_Descriptor descriptor {
    BRISVANTOLUMEN_LV2_URI,
    instantiate,
    [] (LV2_Handle h, uint32_t port, void* data) { handleOf (h)->instance.connect (port, data); },
    [] (LV2_Handle h) { handleOf (h)->instance.activate(); },
    [] (LV2_Handle h, uint32_t numSamples) { handleOf (h)->instance.run (numSamples); },
    [] (LV2_Handle h) { handleOf (h)->instance.deactivate(); },
    [] (LV2_Handle h) { delete handleOf (h); },
    [] (const char* uri) -> const void* { return std::strcmp (uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr; }
};
}

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}

Lv2Instance* lv2InstanceOf (void* handle) noexcept
{
    return handle != nullptr ? &handleOf (handle)->instance : nullptr;
}
