#pragma once

#include "Ducker.h"
#include "EngineReaders.h"
#include "EngineTable.h"
#include "ParamView.h"
#include "WetEq.h"
#include "engines/Engines.h"
#include "ui/AnalysisFeed.h"
#include "update/UpdateCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <tuple>
#include <utility>

/** One engine with the record it was last configured with and whether it must be
    reconfigured regardless (after prepare it is clean; a state restore makes it dirty). */
template <hvn::DelayEngine Engine>
struct EngineSlot
{
    Engine engine;
    typename Engine::Settings applied {};
    std::atomic<bool> dirty { true };
};

template <class Tuple>
struct SlotsFor;
template <class... Engines>
struct SlotsFor<std::tuple<Engines...>>
{
    using type = std::tuple<EngineSlot<Engines>...>;
};

class BrimvaleProcessor : public juce::AudioProcessor
{
public:
    BrimvaleProcessor();
    ~BrimvaleProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // ---- used by the editor, the state code and the tests -------------------------------------
    juce::AudioProcessorValueTreeState& tree() noexcept { return parameters; }
    const juce::AudioProcessorValueTreeState& tree() const noexcept { return parameters; }

    /** The current plain value of a parameter (the tree state's raw value). */
    float paramValue (const juce::String& id) const;

    /** The delay time of an engine's time parameter after the tempo-sync rule, in ms. */
    float syncedTimeMs (const juce::String& timeParameterId) const;

    /** The engine index the current parameters select (truncated and clamped to 0..9). */
    int engineIndex() const;

    /** The last factory preset applied, or -1 when none has been (getCurrentProgram reports 0
        then, for hosts). */
    int currentProgramIndex() const noexcept { return currentProgram.load(); }

    double getHostBpm() const noexcept { return hostBpm.load (std::memory_order_relaxed); }
    float getDuckGain() const noexcept { return ducker.gain(); }

    /** The live spectrum of the wet signal, for the editor's EQ display. */
    const AnalysisFeed& analysisFeed() const noexcept { return analysis; }

    /** The editor's update notice keeps this flag; the processor itself never reads it. */
    bool* updateNoticeFlag() noexcept { return &updateNotice; }

    /** For tests: a wet-EQ band; the wet signal of the last chunk processed, after the ducker;
        the current values of the trim, mix and output ramps. */
    const hvn::WetEqBand& wetEqBand (int band) const noexcept { return eq[(size_t) band]; }
    const juce::AudioBuffer<float>& wetSignal() const noexcept { return wetBuffer; }
    struct RampValues
    {
        float trim, mix, output;
    };
    RampValues rampValues() const noexcept { return { trimRamp.getCurrentValue(), mixRamp.getCurrentValue(), outputRamp.getCurrentValue() }; }

    /** The settings record the given engine was last configured with. */
    template <class Engine>
    const typename Engine::Settings& appliedSettings() const
    {
        return std::get<EngineSlot<Engine>> (slots).applied;
    }

    static juce::StringArray engineNames();

    /** How many times blocks have (re)configured an engine: changes of its record, or a dirty slot. */
    int getEngineConfigureCount() const noexcept { return configureCount; }

private:
    using Slots = SlotsFor<hvn::EngineTypes>::type;

    template <class F>
    void forEachSlot (F&& f)
    {
        std::apply ([&] (auto&... slot) { (f (slot), ...); }, slots);
    }

    template <class F>
    void withSlot (int index, F&& f)
    {
        withSlotImpl (index, std::forward<F> (f), std::make_index_sequence<std::tuple_size_v<Slots>> {});
    }

    template <class F, size_t... I>
    void withSlotImpl (int index, F&& f, std::index_sequence<I...>)
    {
        (void) ((index == (int) I && (f (std::get<I> (slots)), true)) || ...);
    }

    hvn::ParamView snapshot() const noexcept;
    /** The block's view: the shared parameters and the given engine's own, refreshed in place
        (the other engines' entries keep older values; nothing in the block reads them). */
    const hvn::ParamView& blockSnapshot (int engine) noexcept;
    float rawValue (size_t index) const noexcept;
    void readEqTargets (const hvn::ParamView& view) noexcept;

    std::atomic<int> currentProgram { -1 };
    bool updateNotice = false;
    hvn::rel::CheckTimerHandle updateCheckTimer; // the module's release-check timer lives while a processor does
    juce::AudioProcessorValueTreeState parameters;
    Slots slots;
    int lastEngine = -1;
    std::array<hvn::WetEqBand, 3> eq;
    // All three bands rest transparent (see WetEqBand::restsTransparent) and are skipped
    // without being looked at until their targets are next set; the samples skipped meanwhile
    // (modulo the bands' update period) are handed to them then.
    bool eqResting = false;
    int eqRestingSkipped = 0;
    void wakeEq() noexcept;
    bool duckerOn = false; // the amount last given to the ducker is above 0
    AnalysisFeed analysis;
    juce::AudioBuffer<float> wetBuffer;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixRamp, outputRamp, freezeGain, trimRamp;

    // An engine change crossfades: the engine being left goes on processing a copy of the wet
    // input and fades out over fadeLength samples while the new one, reset, gets its input
    // faded in.
    void crossfadeFromLeavingEngine (float* wetL, float* wetR, int n) noexcept;
    float leavingGain (int position) const noexcept;
    juce::AudioBuffer<float> leavingBuffer;
    int leavingEngine = -1;
    int fadePosition = 0;
    int fadeLength = 1;
    double sampleRate = 44100.0;
    std::atomic<double> hostBpm { 120.0 };

    hvn::Ducker ducker;

    // A dB parameter's gain, with the power function computed only when the value moves.
    struct GainOfDecibels
    {
        float lastDb = -1000.0f, gain = 0.0f;
        float operator() (float db) noexcept;
    } trimGain, outputGain;

    // Lookups made once: every parameter's raw value by table index, and the readers.
    std::array<std::atomic<float>*, hvn::params::kCount> raw {};
    std::array<juce::RangedAudioParameter*, hvn::params::kCount> parameterObjects {};
    std::array<int, hvn::params::kCount> parameterEngine {}; // engine by the prefix rule, or -1
    std::array<std::vector<int>, hvn::kNumEngines> blockParameters; // per engine: shared ones and its own
    hvn::ParamView blockView;
    hvn::EngineReaders readers;
    struct SharedIndices;
    const SharedIndices& shared() const noexcept;
    bool prepared = false;
    int configureCount = 0;

    // What the last program change wrote (normalised; -1 for untouched parameters). Some
    // framework wrappers queue a program's changes and hand them back to the plug-in after the
    // next block, where they would overwrite changes the host made in between; the next block
    // therefore notes every parameter the host has moved since, with its newer value, for
    // re-announcement. Written by the thread applying the program, read by the audio thread:
    // atomics (a block racing a second program change may see a mix of the two, which only
    // re-announces more).
    std::array<std::atomic<float>, hvn::params::kCount> programWrote {};
    std::atomic<bool> programJustApplied { false };
    void noteChangesSinceProgram() noexcept;

    // Host notification happens on the message thread only. Any thread (the audio thread, a
    // host's program change, the non-finite guard) marks a parameter here with the value to
    // announce, and a message-thread timer tells the host. Marking takes no lock and allocates
    // nothing.
    void queueAnnouncement (size_t index, float normalised) noexcept;
    void announcePending();
    std::array<std::atomic<float>, hvn::params::kCount> announceValue {};
    std::array<std::atomic<bool>, hvn::params::kCount> announceFlag {};
    std::atomic<bool> announceRequested { false };
    struct Announcer : juce::Timer
    {
        BrimvaleProcessor& owner;
        explicit Announcer (BrimvaleProcessor& o) : owner (o) {}
        void timerCallback() override { owner.announcePending(); }
    } announcer { *this };

    /** Processes a block no longer than the prepared size. */
    void processChunk (juce::AudioBuffer<float>& buffer) noexcept;

    // A host may hand a parameter a NaN or an infinity; the framework's parameter classes pass
    // it through and would store it. This listener puts such a parameter back to its default.
    struct NonFiniteGuard : juce::AudioProcessorParameter::Listener
    {
        BrimvaleProcessor& owner;
        explicit NonFiniteGuard (BrimvaleProcessor& o) : owner (o) {}
        void parameterValueChanged (int index, float newValue) override;
        void parameterGestureChanged (int, bool) override {}
    } nonFiniteGuard { *this };

    // Every change of a parameter's value passes here, after the framework has stored the new
    // raw value, on whichever thread made it. Blocks read the parameters again only when the
    // count moved since the last read (or the host tempo did, or a slot is dirty); a block at rest
    // reuses its view, its engine record and the EQ and ducker settings as they are.
    struct ChangeCounter : juce::AudioProcessorValueTreeState::Listener
    {
        std::atomic<std::uint32_t> changes { 0 };
        void parameterChanged (const juce::String&, float) override { changes.fetch_add (1, std::memory_order_release); }
    } changeCounter;
    std::uint32_t changesRead = 0;
    double bpmRead = 0.0;
    bool readAll = true; // the next block reads everything (after prepare)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrimvaleProcessor)
};
