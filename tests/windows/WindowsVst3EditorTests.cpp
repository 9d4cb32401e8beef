// SPDX-License-Identifier: GPL-3.0-or-later

// The VST3 form's editor at 200 %, as a Windows host that scales its plug-ins
// shows it: the images at twice the pixels come from files in the bundle, and
// a bundle without them, or with damaged ones, still shows the editor, its
// own images scaled. Needs a display (tools/windows/test-dll runs it under
// Xvfb).

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include "HostWindow.h"
#include "tests/support/EditorSize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace Steinberg
{
DEF_CLASS_IID (IPluginBase)
DEF_CLASS_IID (IPluginFactory)
DEF_CLASS_IID (IPlugView)
DEF_CLASS_IID (IPlugViewContentScaleSupport)

namespace Vst
{
    DEF_CLASS_IID (IComponent)
    DEF_CLASS_IID (IEditController)
    DEF_CLASS_IID (IConnectionPoint)
}
}

namespace
{
using windowstests::capture;
using windowstests::HostWindow;
using windowstests::pumpMessages;
using namespace Steinberg;
namespace fs = std::filesystem;

using testsupport::editorHeight;
using testsupport::editorWidth;
constexpr int scale = 2;

const char* const imageNames[] = { "large_knob_2x.png", "small_knob_2x.png", "background_2x.png" };

template <typename Function>
Function entryPoint (HMODULE module, const char* name)
{
    return reinterpret_cast<Function> (reinterpret_cast<void*> (GetProcAddress (module, name)));
}

template <typename Interface>
Interface* queryInterface (FUnknown* object)
{
    void* result = nullptr;
    return object != nullptr && object->queryInterface (Interface::iid, &result) == kResultOk ? static_cast<Interface*> (result)
                                                                                              : nullptr;
}

struct Shown
{
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// Loads the module, opens its editor in a host window, sets the content scale
// to 200 %, and captures what the editor drew; then closes everything in the
// order a host does. Fatal failures leave `shown` empty.
void showAtTwiceTheSize (const fs::path& module, Shown& shown)
{
    const HMODULE library = LoadLibraryW (module.wstring().c_str());
    ASSERT_NE (library, nullptr) << GetLastError();

    auto initDll = entryPoint<bool (*)()> (library, "InitDll");
    auto getFactory = entryPoint<IPluginFactory* (*) ()> (library, "GetPluginFactory");
    auto exitDll = entryPoint<bool (*)()> (library, "ExitDll");
    ASSERT_TRUE (initDll != nullptr && getFactory != nullptr && exitDll != nullptr);
    ASSERT_TRUE (initDll());

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Vst::IComponent* component = nullptr;

    for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info;
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, "Audio Module Class") == 0)
            factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
    }

    ASSERT_NE (component, nullptr);
    ASSERT_EQ (component->initialize (nullptr), kResultOk);

    TUID controllerId;
    ASSERT_EQ (component->getControllerClassId (controllerId), kResultOk);
    Vst::IEditController* controller = nullptr;
    ASSERT_EQ (factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)), kResultOk);
    ASSERT_EQ (controller->initialize (nullptr), kResultOk);

    auto* componentPoint = queryInterface<Vst::IConnectionPoint> (component);
    auto* controllerPoint = queryInterface<Vst::IConnectionPoint> (controller);
    ASSERT_TRUE (componentPoint != nullptr && controllerPoint != nullptr);
    controllerPoint->connect (componentPoint);
    componentPoint->connect (controllerPoint);

    auto* view = controller->createView (Vst::ViewType::kEditor);
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeHWND), kResultTrue);

    HostWindow window (400, 300);
    ASSERT_NE (window.handle, nullptr);

    ViewRect rect;
    ASSERT_EQ (view->getSize (&rect), kResultOk);
    window.setClientSize (rect.getWidth(), rect.getHeight());
    ASSERT_EQ (view->attached (window.handle, kPlatformTypeHWND), kResultOk);

    auto* scaling = queryInterface<IPlugViewContentScaleSupport> (view);
    ASSERT_NE (scaling, nullptr);
    EXPECT_EQ (scaling->setContentScaleFactor ((float) scale), kResultTrue);
    scaling->release();

    // No frame to resize through: the host asks for the new size and gives it.
    pumpMessages (300);
    ASSERT_EQ (view->getSize (&rect), kResultOk);
    window.setClientSize (rect.getWidth(), rect.getHeight());
    view->onSize (&rect);
    pumpMessages (1500);

    // JUCE paints on the display's vertical blank, which Wine does not report.
    RedrawWindow (window.handle, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    pumpMessages (300);

    shown.width = rect.getWidth();
    shown.height = rect.getHeight();
    shown.pixels = capture (window.handle, shown.width, shown.height);

    view->removed();
    view->release();
    pumpMessages (100);

    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    componentPoint->release();
    controllerPoint->release();
    controller->terminate();
    controller->release();
    component->terminate();
    component->release();
    factory->release();
    exitDll();
    FreeLibrary (library);
}

enum class Images
{
    none,
    damaged
};

// A copy of the built bundle's module in a bundle of its own, without the
// images or with damaged ones.
fs::path bundleWith (Images images)
{
    const fs::path built = BRISVANTOLUMEN_VST3_BINARY;
    const auto bundle = fs::path (BRISVANTOLUMEN_VST3_SCRATCH) / (images == Images::none ? "none" : "damaged") / "Brisvantolumen.vst3";
    const auto contents = bundle / "Contents";

    fs::remove_all (bundle);
    fs::create_directories (contents / "x86_64-win");
    fs::copy_file (built, contents / "x86_64-win" / built.filename());

    if (images == Images::damaged)
    {
        fs::create_directories (contents / "Resources");

        // One cut short, one with a byte changed, one intact.
        for (const auto* name : imageNames)
        {
            std::ifstream in (built.parent_path().parent_path() / "Resources" / name, std::ios::binary);
            std::string data ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());

            if (name == imageNames[0])
                data.resize (data.size() / 2);
            else if (name == imageNames[1])
                data[data.size() / 2] ^= 0x5a;

            std::ofstream (contents / "Resources" / name, std::ios::binary) << data;
        }
    }

    return contents / "x86_64-win" / built.filename();
}

size_t differingPixels (const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    return std::inner_product (a.begin(), a.end(), b.begin(), size_t { 0 }, std::plus<>(), std::not_equal_to<>());
}
}

TEST (Vst3Editor, At200PercentDrawsTheBundlesImagesOrItsOwnScaled)
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no display (tools/windows/test-dll runs this under Xvfb)";

    Shown withImages, withoutImages, withDamagedImages;
    const struct
    {
        const char* name;
        fs::path module;
        Shown& shown;
    } cases[] = {
        { "the bundle as built", BRISVANTOLUMEN_VST3_BINARY, withImages },
        { "no images in the bundle", bundleWith (Images::none), withoutImages },
        { "damaged images in the bundle", bundleWith (Images::damaged), withDamagedImages },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        showAtTwiceTheSize (c.module, c.shown);
        ASSERT_FALSE (HasFatalFailure());

        EXPECT_EQ (c.shown.width, editorWidth * scale);
        EXPECT_EQ (c.shown.height, editorHeight * scale);
        ASSERT_EQ (c.shown.pixels.size(), (size_t) (editorWidth * scale * editorHeight * scale));

        // The background and the knobs: many colours, not a blank panel.
        const std::set<uint32_t> colours (c.shown.pixels.begin(), c.shown.pixels.end());
        EXPECT_GT (colours.size(), 200u);
    }

    // The pictures at twice the pixels differ from the editor's own scaled up
    // almost everywhere; damaged ones are refused, and the editor draws its own.
    const auto area = withImages.pixels.size();
    EXPECT_GT (differingPixels (withImages.pixels, withoutImages.pixels), area / 4);
    EXPECT_LT (differingPixels (withDamagedImages.pixels, withoutImages.pixels), area / 200);
}
