// SPDX-License-Identifier: GPL-3.0-or-later

// Small stand-in modules for the host layer's tests. FAKE_KIND picks one:
//   1 a well-behaved effect that answers from fixed data and remembers what
//     the host sent, 2 an entry point that returns no effect, 3 a record
//     without the VST magic, 4 a module without VSTPluginMain, 5 the effect of
//     1 behind the older entry name main only.

#include "Vst2Abi.h"

#include <cstring>
#include <vector>

using namespace vst2;

#if FAKE_KIND == 1 || FAKE_KIND == 5
namespace
{
// The record handed to the host lives inside this object, and its object field points back here.
// The entry point allocates the whole and effClose frees it, so each loaded effect has its own
// state.
struct FakeEffect
{
    AEffect record {};
    HostCallback host = nullptr;
    float parameters[2] { 0.25f, 0.75f };
    std::vector<unsigned char> chunk { 'c', 'h', 'u', 'n', 'k' };
    // In the VST2 order top, left, bottom, right: 351 wide and 203 high.
    ERect rect { 0, 0, 203, 351 };
    float gain = 1.0f;
    intptr_t hostVersion = 0;
};

FakeEffect& fake (AEffect* e) { return *static_cast<FakeEffect*> (e->object); }

// Answers are fixed or derived from what the host passed, so a test can tell from the result which
// arguments arrived. Opcodes without a case return 0.
intptr_t dispatcher (AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    auto& f = fake (e);

    switch (opcode)
    {
        // Frees the record that e points to as well, so the host must not use the effect after
        // this call.
        case effClose: delete &f; return 1;
        case effGetEffectName: std::strcpy (static_cast<char*> (ptr), "Fake"); return 1;
        case effGetVendorString: std::strcpy (static_cast<char*> (ptr), "Fake Vendor"); return 1;
        case effGetProductString: std::strcpy (static_cast<char*> (ptr), "Fake Product"); return 1;
        case effGetVendorVersion: return f.hostVersion; // echoes the host's answer
        case effGetVstVersion: return 2400;
        case effGetPlugCategory: return kPlugCategEffect;
        case effGetTailSize: return 7;
        // Two distinct non-zero results show which bypass value came through.
        case effSetBypass: return value != 0 ? 11 : 10;
        case effCanDo: return std::strcmp (static_cast<const char*> (ptr), "yes") == 0 ? 1 : -1;
        case effGetParamName: std::strcpy (static_cast<char*> (ptr), index == 0 ? "Gain" : "Mix"); return 0;
        case effGetParamDisplay: std::strcpy (static_cast<char*> (ptr), "0.5"); return 0;
        case effGetParamLabel: std::strcpy (static_cast<char*> (ptr), "dB"); return 0;
        // At 44100 the gain becomes 44.1, so an input sample of 0.5 comes out as 22.05.
        case effSetSampleRate: f.gain = opt / 1000.0f; return 0; // makes the rate visible in the audio
        // Hands back the rate the host's callback reports, whether the effect is being switched on
        // or off, as value is not looked at.
        case effMainsChanged: return f.host (e, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
        // The host gets a pointer into the effect's own storage, not a copy. It holds until the
        // next effSetChunk or effClose.
        case effGetChunk: *static_cast<void**> (ptr) = f.chunk.data(); return (intptr_t) f.chunk.size();

        case effSetChunk:
        {
            const auto* bytes = static_cast<const unsigned char*> (ptr);
            // Here value is the byte count. The bytes are copied, so the host may release its
            // buffer after the call.
            f.chunk.assign (bytes, bytes + value);
            return 1;
        }

        case effGetInputProperties:
        case effGetOutputProperties:
        {
            // Two pins each way, matching numInputs and numOutputs; a 0 tells the host that there
            // is no such pin.
            if (index < 0 || index > 1)
                return 0;

            auto& pin = *static_cast<PinProperties*> (ptr);
            std::strcpy (pin.label, opcode == effGetInputProperties ? "In" : "Out");
            std::strcpy (pin.shortLabel, "IO");
            pin.flags = kVstPinIsActive;
            return 1;
        }

        case effEditGetRect: *static_cast<ERect**> (ptr) = &f.rect; return 1;
        default: return 0;
    }
}

float getParameter (AEffect* e, int32_t index)
{
    return index >= 0 && index < 2 ? fake (e).parameters[index] : 0.0f;
}

void setParameter (AEffect* e, int32_t index, float value)
{
    if (index >= 0 && index < 2)
    {
        fake (e).parameters[index] = value;
        // The value is stored first, so a host that reads the parameter back inside this callback
        // sees the new one. An index out of range is neither stored nor reported.
        fake (e).host (e, audioMasterAutomate, index, 0, nullptr, value);
    }
}

// Each input sample is read before its output is written, so the host may pass the same buffers
// for both.
void processReplacing (AEffect* e, float** inputs, float** outputs, int32_t numSamples)
{
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            outputs[channel][i] = inputs[channel][i] * fake (e).gain;
}
}
#endif

#if FAKE_KIND == 5
// C++ reserves the name main, so the symbol is named directly.
extern "C" __attribute__ ((visibility ("default"))) AEffect* olderEntryPoint (HostCallback) __asm__("main");
 #define FAKE_ENTRY_POINT olderEntryPoint
#else
 #define FAKE_ENTRY_POINT VSTPluginMain
#endif

#if FAKE_KIND != 4
extern "C" __attribute__ ((visibility ("default"))) AEffect* FAKE_ENTRY_POINT (HostCallback host)
{
 #if FAKE_KIND == 2
    (void) host;
    return nullptr;
 #elif FAKE_KIND == 3
    (void) host;
    static AEffect notAnEffect {};
    // Any value other than effectMagic serves; the record is otherwise zeroed, with no functions
    // to call.
    notAnEffect.magic = 0x12345678;
    return &notAnEffect;
 #else
    auto* f = new FakeEffect();
    f->host = host;
    // Asked with a null effect, because the record is not filled in yet. effGetVendorVersion later
    // returns this answer.
    f->hostVersion = host (nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);

    auto& r = f->record;
    r.magic = effectMagic;
    r.dispatcher = dispatcher;
    r.getParameter = getParameter;
    r.setParameter = setParameter;
    r.processReplacing = processReplacing;
    r.numParams = 2;
    r.numInputs = 2;
    r.numOutputs = 2;
    r.flags = effFlagsCanReplacing;
    r.uniqueID = 0x46616b65;
    r.object = f;
    return &r;
 #endif
}
#else
// Gives the module an exported symbol, but none under an entry name that a host looks up.
extern "C" __attribute__ ((visibility ("default"))) int notAnEntryPoint()
{
    return 0;
}
#endif
