#include "PluginProcessor.h"

#include "engines/dsp/ScopedFlushDenormals.h"

#include "ParamLayout.h"
#include "ui/BrimvaleEditor.h"

#include <cmath>

using hvn::params::require;

struct BrimvaleProcessor::SharedIndices
{
    int engine = require ("engine");
    int freeze = require ("freeze");
    int presetTrim = require ("presetTrim");
    int duckAmount = require ("duckAmount");
    int duckThresh = require ("duckThresh");
    int duckRelease = require ("duckRelease");
    int mix = require ("mix");
    int output = require ("output");
    struct Band
    {
        int on, type, freq, gain, q;
    };
    std::array<Band, 3> eq { band (1), band (2), band (3) };

    static Band band (int n)
    {
        const auto p = "eq" + std::to_string (n);
        return { require (p + "_on"), require (p + "_type"), require (p + "_freq"), require (p + "_gain"), require (p + "_q") };
    }
};

const BrimvaleProcessor::SharedIndices& BrimvaleProcessor::shared() const noexcept
{
    static const SharedIndices indices;
    return indices;
}

namespace
{
float decibelsToGain (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
}
} // namespace

namespace
{
void mixAtRest (float* __restrict outL, float* __restrict outR, const float* __restrict wetL, const float* __restrict wetR, int n,
                float w, float g) noexcept
{
    const float dryWeight = 1.0f - w;
    for (int i = 0; i < n; ++i)
    {
        outL[i] = g * (dryWeight * outL[i] + w * wetL[i]);
        outR[i] = g * (dryWeight * outR[i] + w * wetR[i]);
    }
}
} // namespace

float BrimvaleProcessor::GainOfDecibels::operator() (float db) noexcept
{
    if (db != lastDb)
    {
        lastDb = db;
        gain = decibelsToGain (db);
    }
    return gain;
}

juce::StringArray BrimvaleProcessor::engineNames()
{
    juce::StringArray names;
    for (const auto& e : hvn::kEngineTable)
        names.add (e.name);
    return names;
}

BrimvaleProcessor::BrimvaleProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Brimvale", ParamLayout::create (engineNames()))
{
    const auto& rows = hvn::params::table();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        raw[i] = parameters.getRawParameterValue (rows[i].id);
        parameterObjects[i] = parameters.getParameter (rows[i].id);
        parameterEngine[i] = hvn::params::engineOf (rows[i].id);
        jassert (raw[i] != nullptr && parameterObjects[i] != nullptr);
        parameterObjects[i]->addListener (&nonFiniteGuard);
        parameters.addParameterListener (rows[i].id, &changeCounter);
        for (int e = 0; e < hvn::kNumEngines; ++e)
            if (parameterEngine[i] < 0 || parameterEngine[i] == e)
                blockParameters[(size_t) e].push_back ((int) i);
        programWrote[i].store (-1.0f);
    }
    blockView = hvn::ParamView::defaults();
    (void) shared();

    // The announcement timer needs a message loop (hosts and the framework's own apps have one).
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        announcer.startTimer (20);
}

BrimvaleProcessor::~BrimvaleProcessor()
{
    // A timer callback may be running on the message thread while a host destroys the instance
    // from another thread: stopping under the message manager's lock waits for it.
    if (announcer.isTimerRunning())
    {
        const juce::MessageManagerLock lock;
        announcer.stopTimer();
    }
    for (auto* p : parameterObjects)
        p->removeListener (&nonFiniteGuard);
    for (const auto& row : hvn::params::table())
        parameters.removeParameterListener (row.id, &changeCounter);
}

void BrimvaleProcessor::NonFiniteGuard::parameterValueChanged (int index, float newValue)
{
    // Called from inside the parameter's own notification, on whichever thread set it: the default
    // is stored without notifying again, and the host hears of it from the message thread.
    if (! std::isfinite (newValue) && index >= 0 && index < (int) owner.parameterObjects.size())
        if (auto* p = owner.parameterObjects[(size_t) index])
        {
            p->setValue (p->getDefaultValue());
            owner.queueAnnouncement ((size_t) index, p->getDefaultValue());
        }
}

void BrimvaleProcessor::queueAnnouncement (size_t index, float normalised) noexcept
{
    announceValue[index].store (normalised, std::memory_order_relaxed);
    announceFlag[index].store (true, std::memory_order_release);
    announceRequested.store (true, std::memory_order_release);
}

void BrimvaleProcessor::announcePending()
{
    if (! announceRequested.exchange (false, std::memory_order_acquire))
        return;
    for (size_t i = 0; i < parameterObjects.size(); ++i)
    {
        if (! announceFlag[i].exchange (false, std::memory_order_acquire))
            continue;
        auto* p = parameterObjects[i];
        const float value = announceValue[i].load (std::memory_order_relaxed);
        const float current = p->getValue();
        // A value the host set after a program came back as the program's own through the
        // wrapper: put the host's value back. Otherwise the current value is the newest one.
        if (current != value && current == programWrote[i].load (std::memory_order_relaxed))
            p->setValueNotifyingHost (value);
        else
            p->sendValueChangedMessageToListeners (current);
    }
}

const juce::String BrimvaleProcessor::getName() const
{
    return "Halvorn Brimvale";
}

float BrimvaleProcessor::rawValue (size_t i) const noexcept
{
    // A host can hand a parameter a NaN (normalised ranges pass it through); the DSP then sees
    // the parameter's default instead.
    const float v = raw[i]->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : hvn::params::table()[i].def;
}

hvn::ParamView BrimvaleProcessor::snapshot() const noexcept
{
    hvn::ParamView view;
    for (size_t i = 0; i < raw.size(); ++i)
        view.values[i] = rawValue (i);
    view.hostBpm = hostBpm.load (std::memory_order_relaxed);
    return view;
}

const hvn::ParamView& BrimvaleProcessor::blockSnapshot (int engine) noexcept
{
    for (const int i : blockParameters[(size_t) engine])
        blockView.values[(size_t) i] = rawValue ((size_t) i);
    blockView.hostBpm = hostBpm.load (std::memory_order_relaxed);
    return blockView;
}

float BrimvaleProcessor::paramValue (const juce::String& id) const
{
    const int i = hvn::params::indexOf (id.toStdString());
    return i >= 0 ? raw[(size_t) i]->load() : 0.0f;
}

float BrimvaleProcessor::syncedTimeMs (const juce::String& timeParameterId) const
{
    return snapshot().syncedTimeMs (require (timeParameterId.toStdString()));
}

int BrimvaleProcessor::engineIndex() const
{
    return readers.engineIndex (snapshot());
}

void BrimvaleProcessor::prepareToPlay (double sr, int maximumExpectedSamplesPerBlock)
{
    sampleRate = sr;
    const auto view = snapshot();
    const bool frozen = view[shared().freeze] > 0.5f;

    forEachSlot ([&] (auto& slot) {
        typename std::decay_t<decltype (slot.engine)>::Settings record {};
        readers.read (view, frozen, record);
        slot.engine.prepare (sr, record);
        slot.applied = record;
        slot.dirty.store (false);
    });
    lastEngine = readers.engineIndex (view);

    eqResting = false;
    eqRestingSkipped = 0;
    readEqTargets (view);
    for (auto& band : eq)
        band.prepare (sr);

    wetBuffer.setSize (2, std::max (1, maximumExpectedSamplesPerBlock), false, true, false);
    leavingBuffer.setSize (2, std::max (1, maximumExpectedSamplesPerBlock), false, true, false);
    leavingEngine = -1;
    fadePosition = 0;
    fadeLength = std::max (1, (int) std::lround (sr * 0.015));
    analysis.prepare (sr, maximumExpectedSamplesPerBlock);

    freezeGain.reset ((int) std::floor (sr * 0.02));
    freezeGain.setCurrentAndTargetValue (frozen ? 0.0f : 1.0f);
    mixRamp.reset ((int) std::floor (sr * 0.05));
    mixRamp.setCurrentAndTargetValue (view[shared().mix] * 0.01f);
    outputRamp.reset ((int) std::floor (sr * 0.05));
    outputRamp.setCurrentAndTargetValue (decibelsToGain (view[shared().output]));
    trimRamp.reset ((int) std::floor (sr * 0.02));
    trimRamp.setCurrentAndTargetValue (decibelsToGain (view[shared().presetTrim]));

    ducker.prepare (sr);
    readAll = true;
    prepared = true;
}

void BrimvaleProcessor::releaseResources() {}

void BrimvaleProcessor::wakeEq() noexcept
{
    if (! eqResting)
        return;
    for (auto& band : eq)
        band.skip (eqRestingSkipped);
    eqResting = false;
    eqRestingSkipped = 0;
}

void BrimvaleProcessor::readEqTargets (const hvn::ParamView& view) noexcept
{
    wakeEq();
    for (size_t b = 0; b < eq.size(); ++b)
    {
        const auto& ix = shared().eq[b];
        const bool on = view[ix.on] > 0.5f;
        const auto type = hvn::WetEqBand::shapeFor ((int) b, view[ix.type] > 0.5f);
        eq[b].setTargets (type, view[ix.freq], on ? view[ix.gain] : 0.0f, view[ix.q]);
    }
}

void BrimvaleProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
#if HVN_HAS_SSE_CONTROL_REGISTER
    const hvn::dsp::ScopedFlushDenormals noDenormals; // writes the register only when the host has not
#else
    juce::ScopedNoDenormals noDenormals;
#endif

    const int n = buffer.getNumSamples();
    if (n == 0 || buffer.getNumChannels() < 2)
        return;

    if (! prepared)
    {
        // A host that processes before preparing gets its input back untouched: nothing here is
        // allocated yet, and allocating on the audio thread is not an option.
        if (getTotalNumInputChannels() == 1)
            buffer.copyFrom (1, 0, buffer, 0, 0, n);
        return;
    }

    // A host block longer than the prepared size is processed in chunks of that size, so
    // nothing is allocated here; the chunks give exactly what blocks of that size would.
    const int chunk = wetBuffer.getNumSamples();
    if (n <= chunk)
    {
        processChunk (buffer);
        return;
    }
    for (int start = 0; start < n; start += chunk)
    {
        juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, std::min (chunk, n - start));
        processChunk (part);
    }
}

void BrimvaleProcessor::processChunk (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();

    // A mono input: the dry signal is dual mono from here on.
    if (getTotalNumInputChannels() == 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);

    // The host tempo, for tempo-synced times.
    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto bpm = position->getBpm())
                if (*bpm > 1.0)
                    hostBpm.store (std::clamp (*bpm, 20.0, 999.0), std::memory_order_relaxed);

    if (programJustApplied.load (std::memory_order_relaxed) && programJustApplied.exchange (false, std::memory_order_acquire))
        noteChangesSinceProgram();

    // The parameters are read again only when something moved since the last read: a block at
    // rest keeps the view, the engine's record and the EQ and ducker settings it has.
    const auto changes = changeCounter.changes.load (std::memory_order_acquire);
    const double bpm = hostBpm.load (std::memory_order_relaxed);
    const bool reread = readAll || changes != changesRead || bpm != bpmRead;
    readAll = false;
    changesRead = changes;
    bpmRead = bpm;

    const auto& ix = shared();
    const int engine = reread ? hvn::ParamView::choice (rawValue ((size_t) ix.engine), hvn::kNumEngines) : lastEngine;
    const auto& view = reread ? blockSnapshot (engine) : blockView;

    // Engine change: the newly selected engine starts from silence and fades in while the one
    // being left fades out. A second change within the fade drops the engine in between.
    if (engine != lastEngine)
    {
        withSlot (engine, [] (auto& slot) { slot.engine.reset(); });
        leavingEngine = lastEngine;
        fadePosition = 0;
        lastEngine = engine;
    }

    // The wet-EQ bands glide towards this block's settings.
    if (reread)
        readEqTargets (view);

    // The wet path starts as a copy of the input.
    float* wetL = wetBuffer.getWritePointer (0);
    float* wetR = wetBuffer.getWritePointer (1);
    const float* dryL = buffer.getReadPointer (0);
    const float* dryR = buffer.getReadPointer (1);
    std::copy (dryL, dryL + n, wetL);
    std::copy (dryR, dryR + n, wetR);

    // Freeze closes the engine's input (20 ms each way); the loop then holds what it has.
    if (reread)
        freezeGain.setTargetValue (view[ix.freeze] > 0.5f ? 0.0f : 1.0f);
    if (freezeGain.isSmoothing() || freezeGain.getCurrentValue() < 0.5f)
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = freezeGain.getNextValue();
            wetL[i] *= g;
            wetR[i] *= g;
        }
    }

    // During an engine change the leaving engine takes the input as it is, the new one takes it
    // faded in: its first repeats then rise smoothly instead of starting mid-waveform.
    const int leavingSamples = leavingEngine >= 0 ? std::min (n, fadeLength - fadePosition) : 0;
    if (leavingSamples > 0)
    {
        leavingBuffer.copyFrom (0, 0, wetL, leavingSamples);
        leavingBuffer.copyFrom (1, 0, wetR, leavingSamples);
        for (int i = 0; i < leavingSamples; ++i)
        {
            const float in = 1.0f - leavingGain (fadePosition + i);
            wetL[i] *= in;
            wetR[i] *= in;
        }
    }

    // The active engine, reconfigured only when its settings record changed.
    const bool frozen = view[ix.freeze] > 0.5f;
    withSlot (engine, [&] (auto& slot) {
        const bool dirty = slot.dirty.load (std::memory_order_relaxed) && slot.dirty.exchange (false);
        if (reread || dirty)
        {
            typename std::decay_t<decltype (slot.engine)>::Settings record {};
            readers.read (view, frozen, record);
            if (dirty || ! hvn::sameBytes (record, slot.applied))
            {
                slot.engine.configure (record);
                slot.applied = record;
                ++configureCount;
            }
        }
        slot.engine.process (wetL, wetR, n);
    });
    if (leavingSamples > 0)
        crossfadeFromLeavingEngine (wetL, wetR, leavingSamples);

    // Preset trim and the wet EQ.
    // Bands that are exactly transparent for this block (0 dB, at rest: the default) are
    // skipped; the result is bit-identical to running them.
    if (reread)
        trimRamp.setTargetValue (trimGain (view[ix.presetTrim]));
    const bool trimGliding = trimRamp.isSmoothing();
    const float trim = trimRamp.getCurrentValue();
    std::array<hvn::WetEqBand*, 3> active {};
    size_t numActive = 0;
    if (eqResting)
        eqRestingSkipped = (eqRestingSkipped + n) & 15; // skip() counts modulo 16
    else
    {
        for (auto& band : eq)
        {
            if (band.isTransparent())
                band.skip (n);
            else
                active[numActive++] = &band;
        }
        eqResting = numActive == 0 && std::all_of (eq.begin(), eq.end(), [] (const auto& b) { return b.restsTransparent(); });
    }
    if (numActive == 0 && ! trimGliding)
    {
        if (trim != 1.0f)
            for (int i = 0; i < n; ++i)
            {
                wetL[i] *= trim;
                wetR[i] *= trim;
            }
    }
    else
    for (int i = 0; i < n; ++i)
    {
        const float g = trimGliding ? trimRamp.getNextValue() : trim;
        float l = wetL[i] * g;
        float r = wetR[i] * g;
        for (size_t b = 0; b < numActive; ++b)
        {
            auto& band = *active[b];
            band.tick();
            l = band.process (l, 0);
            r = band.process (r, 1);
        }
        wetL[i] = l;
        wetR[i] = r;
    }

    // The ducker, keyed by the dry input.
    if (reread)
    {
        const float amount = view[ix.duckAmount] * 0.01f;
        ducker.setParameters (amount, view[ix.duckThresh], view[ix.duckRelease]);
        duckerOn = amount > 0.0f;
    }
    if (duckerOn) // at amount 0 the ducker leaves the wet signal as it is
        ducker.process (dryL, dryR, wetL, wetR, n);

    // The finished wet signal to the spectrum analyser.
    analysis.push (wetBuffer, n);

    // Dry/wet mix and output gain into the host buffer.
    if (reread)
    {
        mixRamp.setTargetValue (view[ix.mix] * 0.01f);
        outputRamp.setTargetValue (outputGain (view[ix.output]));
    }
    float* outL = buffer.getWritePointer (0);
    float* outR = buffer.getWritePointer (1);
    if (! mixRamp.isSmoothing() && ! outputRamp.isSmoothing())
    {
        // At rest the same arithmetic with constants, which the compiler vectorises (the host
        // buffer and the wet buffer never overlap).
        const float w = mixRamp.getCurrentValue();
        const float g = outputRamp.getCurrentValue();
        mixAtRest (outL, outR, wetL, wetR, n, w, g);
    }
    else
        for (int i = 0; i < n; ++i)
        {
            const float w = mixRamp.getNextValue();
            const float g = outputRamp.getNextValue();
            outL[i] = g * ((1.0f - w) * outL[i] + w * wetL[i]);
            outR[i] = g * ((1.0f - w) * outR[i] + w * wetR[i]);
        }
}

float BrimvaleProcessor::leavingGain (int position) const noexcept
{
    // Raised cosine: from 1 to 0 with zero slope at both ends.
    return 0.5f + 0.5f * std::cos (juce::MathConstants<float>::pi * (float) position / (float) fadeLength);
}

void BrimvaleProcessor::crossfadeFromLeavingEngine (float* wetL, float* wetR, int m) noexcept
{
    float* oldL = leavingBuffer.getWritePointer (0);
    float* oldR = leavingBuffer.getWritePointer (1);
    withSlot (leavingEngine, [&] (auto& slot) { slot.engine.process (oldL, oldR, m); });

    for (int i = 0; i < m; ++i)
    {
        const float out = leavingGain (fadePosition + i);
        wetL[i] += oldL[i] * out;
        wetR[i] += oldR[i] * out;
    }
    fadePosition += m;
    if (fadePosition >= fadeLength)
        leavingEngine = -1;
}

void BrimvaleProcessor::noteChangesSinceProgram() noexcept
{
    for (size_t i = 0; i < parameterObjects.size(); ++i)
    {
        const float wrote = programWrote[i].load (std::memory_order_relaxed);
        const float now = parameterObjects[i]->getValue();
        if (wrote >= 0.0f && now != wrote)
            queueAnnouncement (i, now);
    }
}

double BrimvaleProcessor::getTailLengthSeconds() const
{
    return readers.tailLengthSeconds (snapshot());
}

bool BrimvaleProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;
    const auto in = layouts.getMainInputChannelSet();
    return in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono();
}

juce::AudioProcessorEditor* BrimvaleProcessor::createEditor()
{
    return new BrimvaleEditor (*this);
}

// ---- programs and state: see ProcessorState.cpp ---------------------------------------------

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BrimvaleProcessor();
}
