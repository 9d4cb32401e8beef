// SPDX-License-Identifier: GPL-3.0-or-later

// The VST3 form built for Windows, loaded the way a Windows VST3 host loads
// it: the module's entry points, its factory and its audio component.

#include <windows.h>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Steinberg
{
// Loads the VST3 module, runs its entry points in the order InitDll, GetPluginFactory, ExitDll,
// and checks what the factory offers. The fixture owns the module and its entry points, while the
// test owns the factory and each component it creates, and releases them before TearDown unloads
// the code behind them. The macros here define the interface IDs that the SDK headers only
// declare.
DEF_CLASS_IID (IPluginBase)
DEF_CLASS_IID (IPluginFactory)

namespace Vst
{
    DEF_CLASS_IID (IComponent)
}
}

namespace
{
using namespace Steinberg;

// Gives null for a name the module does not export; SetUp checks all three pointers before calling
// any.
template <typename Function>
Function entryPoint (HMODULE module, const char* name)
{
    return reinterpret_cast<Function> (reinterpret_cast<void*> (GetProcAddress (module, name)));
}

class Vst3Module : public testing::Test
{
protected:
    void SetUp() override
    {
        module = LoadLibraryA (BRISVANTOLUMEN_VST3_BINARY);
        ASSERT_NE (module, nullptr) << GetLastError();

        auto initDll = entryPoint<bool (*)()> (module, "InitDll");
        getFactory = entryPoint<IPluginFactory* (*) ()> (module, "GetPluginFactory");
        exitDll = entryPoint<bool (*)()> (module, "ExitDll");
        ASSERT_TRUE (initDll != nullptr && getFactory != nullptr && exitDll != nullptr);
        ASSERT_TRUE (initDll());
    }

    void TearDown() override
    {
        // ExitDll lies inside the module, so it has to run before FreeLibrary. It stays null if
        // loading failed.
        if (exitDll != nullptr)
            exitDll();

        if (module != nullptr)
            FreeLibrary (module);
    }

    HMODULE module = nullptr;
    IPluginFactory* (*getFactory)() = nullptr;
    bool (*exitDll)() = nullptr;
};
}

TEST_F (Vst3Module, FactoryOffersTheComponentUnderTheVst2DerivedClassId)
{
    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    PFactoryInfo factoryInfo;
    ASSERT_EQ (factory->getFactoryInfo (&factoryInfo), kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Marovel Audio");

    // 'VST', the VST2 ID 'HaVa' and "brisvanto", in the COM byte order of a
    // Windows class ID.
    const uint8_t expected[16] = { 'H', 'T', 'S', 'V', 'V', 'a', 'b', 'a', 'r', 'i', 's', 'v', 'a', 'n', 't', 'o' };
    // Counted so that a factory with no audio class, or with two, fails after the loop.
    int components = 0;

    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info;
        ASSERT_EQ (factory->getClassInfo (i, &info), kResultOk);

        if (std::strcmp (info.category, "Audio Module Class") != 0)
            continue;

        ++components;
        EXPECT_STREQ (info.name, "Brisvantolumen");
        // The plain ID reads VSTHaVabrisvanto. COM order reverses the first four bytes (VSTH to
        // HTSV), swaps each of the next two pairs (aV to Va, ab to ba) and leaves the last eight
        // alone.
        EXPECT_EQ (std::memcmp (info.cid, expected, sizeof (expected)), 0);

        Vst::IComponent* component = nullptr;
        ASSERT_EQ (factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component)), kResultOk);
        ASSERT_NE (component, nullptr);
        EXPECT_EQ (component->initialize (nullptr), kResultOk);
        EXPECT_EQ (component->getBusCount (Vst::kAudio, Vst::kInput), 1);
        EXPECT_EQ (component->getBusCount (Vst::kAudio, Vst::kOutput), 1);
        EXPECT_EQ (component->getBusCount (Vst::kEvent, Vst::kInput), 0);
        // terminate() pairs with initialize() and must come before the reference from
        // createInstance is given up.
        component->terminate();
        component->release();
    }

    EXPECT_EQ (components, 1);
    factory->release();
}
