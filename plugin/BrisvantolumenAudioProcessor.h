// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "plugin-base/MarovelPluginBase.h"
#include "plugin/DecodedImages.h"
#include "plugin/QuietMessageThread.h"
#include "plugin/dsp/ValleyFilterKernel.h"

#include "parameters/FloatParameter.h"
#include "parameters/FrequencyParameter.h"
#include "parameters/ParameterObserver.h"

#include <atomic>

class ValleyParameter;

/** The Brisvantolumen plug-in: a valley filter steered by Frequency,
    Resonance and Valley Size, plus a read-only Version text.

    The processor observes the three filter parameters on the realtime stage,
    so the coefficients are recomputed on whichever thread applies a change:
    the audio thread at the start of a block during playback, the changing
    thread otherwise. See the .cpp for why those threads never overlap.
*/
class BrisvantolumenAudioProcessor : public marovel::MarovelPluginBase,
                                     public marovel::ParameterObserver
{
public:
    BrisvantolumenAudioProcessor();
    ~BrisvantolumenAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using marovel::MarovelPluginBase::processBlock;
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;

    /** Makes the editor's images at twice the pixels ready for its resource
        cache; they are decoded the first time any instance asks. Message
        thread only.
    */
    void prepareHighResolutionImages();

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    bool wantsRealtimeNotification() const override;
    void parameterChanged (const marovel::Parameter* parameter) override;

    marovel::FrequencyParameter* const frequency;
    marovel::FloatParameter* const resonance;
    ValleyParameter* const valleySize;

    ValleyFilterKernel kernel;

private:
    void recalculateCoefficients() noexcept;

    // The rate the filter was last prepared for. Written in prepareToPlay()
    // and read by the coefficient recalculation, both while holding the
    // parameters' first stage, whose claim orders them; relaxed, and an
    // atomic of our own, because JUCE's rate is a plain field that its
    // wrappers write from the host's thread.
    std::atomic<double> filterRate { 0.0 };

    // Decoded from load on, so that no editor opening decodes on the message thread.
    juce::SharedResourcePointer<DecodedImages> decodedImages;

    // Only inside a plug-in wrapper, whose message thread would otherwise poll.
    std::unique_ptr<juce::SharedResourcePointer<QuietMessageThread>> quietMessageThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrisvantolumenAudioProcessor)
};
