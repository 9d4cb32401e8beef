// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace testsupport
{
/** The smallest host an LV2 plug-in runs in: dlopen, the descriptor, a URID
    map and the longest block, both optional (lv2apply gives neither).
*/
class RawLv2Host
{
public:
    // Loads the module, finds its first plug-in and instantiates it at the given rate. A step that
    // fails throws std::runtime_error, so a constructed host has a live instance.
    RawLv2Host (const char* modulePath, double sampleRate, int maximumBlockLength, bool withMap = true)
        : maxBlock (maximumBlockLength)
    {
        // RTLD_NOW resolves the module's symbols here, so a missing one fails the load rather than
        // a later call.
        library = dlopen (modulePath, RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
            throw std::runtime_error (dlerror());

        const auto entry = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2_descriptor"));
        descriptor = entry != nullptr ? entry (0) : nullptr;

        if (descriptor == nullptr)
            throw std::runtime_error ("no lv2_descriptor");

        map.handle = this;
        // The C interface takes a plain function pointer, so the lambda captures nothing and finds
        // the host through the handle set above.
        map.map = [] (LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
            auto& known = static_cast<RawLv2Host*> (h)->uris;
            // emplace keeps an existing entry, so a URI gets the same number each time. The first
            // one gets 1 and the second 2; 0 is left out because LV2 reserves it.
            return known.emplace (uri, LV2_URID (known.size() + 1)).first->second;
        };

        const auto intType = map.map (this, "http://lv2plug.in/ns/ext/atom#Int");
        options[0] = { LV2_OPTIONS_INSTANCE, 0, map.map (this, "http://lv2plug.in/ns/ext/buf-size#maxBlockLength"), sizeof (int32_t), intType, &maxBlock };
        // An option with key 0 and a null value ends the array.
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

        const LV2_Feature mapFeature { LV2_URID__map, &map };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
        const LV2_Feature bounded { "http://lv2plug.in/ns/ext/buf-size#boundedBlockLength", nullptr };
        // The plug-in walks this list up to the null pointer. Without the map it gets the empty
        // list, and so no options either, since their keys are mapped numbers.
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &bounded, nullptr };
        const LV2_Feature* none[] = { nullptr };
        instance = descriptor->instantiate (descriptor, sampleRate, "", withMap ? features : none);

        if (instance == nullptr)
            throw std::runtime_error ("the plug-in did not instantiate");
    }

    ~RawLv2Host()
    {
        // deactivate may only follow activate, which a test need not have called.
        if (active)
            descriptor->deactivate (instance);

        descriptor->cleanup (instance);
        // Last, because cleanup runs code that lives in the library.
        dlclose (library);
    }

    void connect (uint32_t port, void* data) { descriptor->connect_port (instance, port, data); }
    void activate()
    {
        descriptor->activate (instance);
        active = true;
    }
    void run (uint32_t frames) { descriptor->run (instance, frames); }

    // A copy would keep map.handle and the option's value pointing into the first host, and both
    // destructors would clean up one instance.
    RawLv2Host (const RawLv2Host&) = delete;
    RawLv2Host& operator= (const RawLv2Host&) = delete;

private:
    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle instance = nullptr;
    bool active = false;
    std::map<std::string, LV2_URID> uris;
    LV2_URID_Map map {};
    int32_t maxBlock;
    LV2_Options_Option options[2] {};
};
}
