// A stand-in processor so that the module links and loads before the real
// one exists; it disappears by itself once BrisvantolumenAudioProcessor.h does.
#if ! __has_include ("BrisvantolumenAudioProcessor.h")

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    // Lets a host load, configure and run a stereo plug-in that leaves the sound as it is. The
    // JUCE wrapper gets its object from createPluginFilter(), offers the host the buses set up in
    // the constructor, and asks isBusesLayoutSupported() about other layouts. The object has no
    // fields of its own, so the remaining methods give fixed answers or do nothing, whatever order
    // they are called in.
    class StandInProcessor : public juce::AudioProcessor
    {
    public:
        StandInProcessor()
            : juce::AudioProcessor (BusesProperties()
                                        .withInput ("Input", juce::AudioChannelSet::stereo())
                                        .withOutput ("Output", juce::AudioChannelSet::stereo()))
        {
        }

        bool isBusesLayoutSupported (const BusesLayout& layout) const override
        {
            // Both sides must be stereo: mono in with stereo out is refused, and so is a main bus
            // that is switched off, since its channel set is then empty.
            return layout.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
                && layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
        }

        const juce::String getName() const override                 { return "Brisvantolumen"; }
        void prepareToPlay (double, int) override                   {}
        void releaseResources() override                            {}
        using juce::AudioProcessor::processBlock;
        // Input and output share this buffer, so leaving it untouched passes the two input
        // channels on to the two outputs.
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override                { return 0.0; }
        bool acceptsMidi() const override                           { return false; }
        bool producesMidi() const override                          { return false; }
        juce::AudioProcessorEditor* createEditor() override         { return nullptr; }
        bool hasEditor() const override                             { return true; }
        int getNumPrograms() override                               { return 0; }
        int getCurrentProgram() override                            { return 0; }
        void setCurrentProgram (int) override                       {}
        const juce::String getProgramName (int) override            { return {}; }
        void changeProgramName (int, const juce::String&) override  {}
        void getStateInformation (juce::MemoryBlock&) override      {}
        void setStateInformation (const void*, int) override        {}
    };
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The wrapper takes ownership of the raw pointer, so each call must return a new object.
    return new StandInProcessor();
}

#endif
