// SPDX-License-Identifier: GPL-3.0-or-later

// The LV2 form's UI: the plug-in's editor in the host's window (X11,
// embedded through ui:parent), reaching the processor of its instance through
// instance-access, as JUCE's LV2 client showed the editor.
//
// Threads: every call comes on the host's UI thread, which is JUCE's message
// thread while a UI is open (HostDrivenEventLoop; the host's idle calls pump
// JUCE's messages). The audio thread's last read of each port comes through
// Lv2Instance::lastPortValue(), an atomic.
//
// The host owns the control ports: the editor changes the processor, and
// this UI hands what changed to the host through the write function, so the
// host shows it, records it in its automation and marks its session
// modified. On each idle call it compares, per port, the processor's value
// with the host's (the last one the host sent or this UI wrote): they differ
// after an edit in the editor, and after a restore that the host's port
// values do not follow; a difference while the audio thread has not read the
// host's latest value yet is the host's own change on its way, and waits.
// The editor's gestures (AudioProcessorListener, as the other forms' hosts
// hear them) become ui:touch begin and end. A host's port change reaches the
// processor through run(), and the editor follows the processor.

#include "plugin/lv2/Lv2Entry.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <lv2/atom/atom.h>

#include <cmath>
#include <cstring>

namespace
{
const char* const uiUri = BRISVANTOLUMEN_LV2_URI "#ui";

const void* featureData (const LV2_Feature* const* features, const char* uri) noexcept
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return (*feature)->data;

    return nullptr;
}

class Lv2Ui : private juce::Component,
              private juce::ComponentListener,
              private juce::AudioProcessorListener
{
public:
    Lv2Ui (Lv2Instance& instanceIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, LV2UI_Widget parent,
           const LV2UI_Resize* resizeIn, const LV2UI_Touch* touchIn, const LV2_URID_Map* mapIn, float scale)
        : instance (instanceIn),
          write (writeIn),
          controller (controllerIn),
          resize (resizeIn),
          touch (touchIn),
          map (mapIn),
          scaleFactor (scale),
          editor (instance.processor().createEditorIfNeeded())
    {
        for (uint32_t i = 0; i < Lv2Ports::numControls; ++i)
            hostValues[i] = instance.lastPortValue (i);

        if (editor == nullptr)
            return;

        addAndMakeVisible (*editor);
        setOpaque (true);
        setVisible (false);
        addToDesktop (0, parent);
        editor->addComponentListener (this);
        instance.processor().addListener (this);
        setVisible (true);
        updateScale();
    }

    ~Lv2Ui() override
    {
        instance.processor().removeListener (this);

        if (editor != nullptr)
        {
            editor->removeComponentListener (this);
            instance.processor().editorBeingDeleted (editor.get());
        }
    }

    LV2UI_Widget widget() { return editor != nullptr ? (LV2UI_Widget) getWindowHandle() : nullptr; }

    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        if (format == 0 && size == sizeof (float) && port >= Lv2Ports::firstControl && port < Lv2Ports::count)
            hostValues[port - Lv2Ports::firstControl] = *static_cast<const float*> (buffer);
    }

    void idle()
    {
        eventLoop->processPendingEvents();

        for (uint32_t i = 0; i < Lv2Ports::numControls; ++i)
        {
            const auto value = Lv2Ports::portValueOf (instance.processor(), i);

            if (value != hostValues[i] && instance.lastPortValue (i) == hostValues[i])
                writeToHost (i, value);
        }
    }

    uint32_t setOptions (const LV2_Options_Option* options)
    {
        if (map == nullptr || options == nullptr)
            return LV2_OPTIONS_SUCCESS;

        const auto scaleKey = map->map (map->handle, LV2_UI__scaleFactor);
        const auto floatType = map->map (map->handle, LV2_ATOM__Float);

        for (auto* option = options; option->key != 0; ++option)
            if (option->key == scaleKey && option->type == floatType && option->size == sizeof (float) && option->value != nullptr)
            {
                scaleFactor = *static_cast<const float*> (option->value);
                updateScale();
            }

        return LV2_OPTIONS_SUCCESS;
    }

    int hostResized (int width, int height)
    {
        setSize (width, height);
        return 0;
    }

private:
    void writeToHost (uint32_t control, float value)
    {
        hostValues[control] = value;
        write (controller, Lv2Ports::firstControl + control, sizeof (float), 0, &value);
    }

    void setTouch (int parameterIndex, bool grabbed)
    {
        if (touch != nullptr && parameterIndex >= 0 && uint32_t (parameterIndex) < Lv2Ports::numControls)
            touch->touch (touch->handle, Lv2Ports::firstControl + uint32_t (parameterIndex), grabbed);
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override
    {
        setTouch (parameterIndex, true);
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override
    {
        // Each value of the drag has already reached the host, inside the gesture.
        setTouch (parameterIndex, false);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float normalized) override
    {
        // Only the editor's own changes come on this thread; the next idle
        // call hands any other one on. The value given is the edit itself:
        // the parameter holds it only once a block has applied it.
        if (parameterIndex >= 0 && uint32_t (parameterIndex) < Lv2Ports::numControls && juce::MessageManager::existsAndIsCurrentThread())
            writeToHost (uint32_t (parameterIndex), Lv2Ports::portValueOfNormalized (instance.processor(), uint32_t (parameterIndex), normalized));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void updateScale()
    {
        editor->setScaleFactor (scaleFactor);
        const auto bounds = getLocalArea (editor.get(), editor->getLocalBounds());
        setSize (bounds.getWidth(), bounds.getHeight());

        if (resize != nullptr && resize->ui_resize != nullptr)
            resize->ui_resize (resize->handle, bounds.getWidth(), bounds.getHeight());
    }

    void resized() override
    {
        if (editor != nullptr)
            editor->setTopLeftPosition (0, 0);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
        {
            const auto bounds = getLocalArea (editor.get(), editor->getLocalBounds());

            if (bounds.getWidth() != getWidth() || bounds.getHeight() != getHeight())
                updateScale();
        }
    }

    juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
    Lv2Instance& instance;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* resize;
    const LV2UI_Touch* touch;
    const LV2_URID_Map* map;
    float scaleFactor;
    float hostValues[Lv2Ports::numControls] {};
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    JUCE_DECLARE_NON_COPYABLE (Lv2Ui)
};

float scaleOf (const LV2_Feature* const* features)
{
    auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
    auto* options = static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options));

    if (map == nullptr || options == nullptr)
        return 1.0f;

    const auto scaleKey = map->map (map->handle, LV2_UI__scaleFactor);
    const auto floatType = map->map (map->handle, LV2_ATOM__Float);

    for (auto* option = options; option->key != 0; ++option)
        if (option->key == scaleKey && option->type == floatType && option->size == sizeof (float) && option->value != nullptr)
            return *static_cast<const float*> (option->value);

    return 1.0f;
}

LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                          LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    auto* instance = lv2InstanceOf (const_cast<void*> (featureData (features, LV2_INSTANCE_ACCESS_URI)));
    auto* parent = const_cast<void*> (featureData (features, LV2_UI__parent));

    if (instance == nullptr || parent == nullptr || write == nullptr)
        return nullptr;

    const juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
    auto ui = std::make_unique<Lv2Ui> (*instance, write, controller, parent,
                                       static_cast<const LV2UI_Resize*> (featureData (features, LV2_UI__resize)),
                                       static_cast<const LV2UI_Touch*> (featureData (features, LV2_UI__touch)),
                                       static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map)),
                                       scaleOf (features));
    *widget = ui->widget();
    return *widget != nullptr ? ui.release() : nullptr;
}

Lv2Ui* uiOf (LV2UI_Handle handle) noexcept { return static_cast<Lv2Ui*> (handle); }

const LV2UI_Idle_Interface idleInterface { [] (LV2UI_Handle h) { uiOf (h)->idle(); return 0; } };
const LV2_Options_Interface optionsInterface {
    [] (LV2_Handle, LV2_Options_Option*) -> uint32_t { return LV2_OPTIONS_SUCCESS; },
    [] (LV2_Handle h, const LV2_Options_Option* options) { return uiOf (h)->setOptions (options); }
};
const LV2UI_Resize resizeInterface { nullptr, [] (LV2UI_Feature_Handle h, int width, int height) { return uiOf (h)->hostResized (width, height); } };

const LV2UI_Descriptor descriptor {
    uiUri,
    instantiate,
    [] (LV2UI_Handle h) {
        const juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
        delete uiOf (h);
    },
    [] (LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer) { uiOf (h)->portEvent (port, size, format, buffer); },
    [] (const char* uri) -> const void* {
        if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
            return &idleInterface;
        if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
            return &optionsInterface;
        if (std::strcmp (uri, LV2_UI__resize) == 0)
            return &resizeInterface;
        return nullptr;
    }
};
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
