// Programs (the factory presets offered to the host) and the saved state of BrimvaleProcessor.

#include "FactoryPresets.h"
#include "PluginProcessor.h"
#include "StateXml.h"

#include <cmath>

namespace
{

void setPlain (juce::RangedAudioParameter& p, float plain)
{
    p.setValueNotifyingHost (p.convertTo0to1 (p.getNormalisableRange().snapToLegalValue (plain)));
}

void setToDefault (juce::RangedAudioParameter& p)
{
    p.setValueNotifyingHost (p.getDefaultValue());
}

/** The tree to hand to the tree state: the current state with the document's root attributes
    and its PARAM values laid over it. Starting from the current state keeps parameters that the
    document does not mention at their values (the framework's replace operation would otherwise
    reset them to their defaults); PARAM elements with unknown IDs or values that are not finite
    numbers are ignored. */
juce::ValueTree overlay (juce::ValueTree current, const hvn::XmlElement& root)
{
    for (const auto& a : root.attributes)
        current.setProperty (juce::Identifier (juce::String::fromUTF8 (a.name.c_str())),
                             juce::String::fromUTF8 (a.value.c_str(), (int) a.value.size()), nullptr);

    for (const auto& child : root.children)
    {
        if (child.tag != "PARAM")
            continue;
        const auto* id = hvn::findAttribute (child, "id");
        const auto* value = hvn::findAttribute (child, "value");
        double v = 0.0;
        if (id == nullptr || value == nullptr || ! hvn::params::parseNumber (*value, v))
            continue;
        auto param = current.getChildWithProperty ("id", juce::String::fromUTF8 (id->c_str()));
        if (param.isValid())
            param.setProperty ("value", v, nullptr);
    }
    return current;
}

} // namespace

int BrimvaleProcessor::getNumPrograms()
{
    return (int) hvn::factoryPresets().size();
}

int BrimvaleProcessor::getCurrentProgram()
{
    return std::max (0, currentProgram.load());
}

const juce::String BrimvaleProcessor::getProgramName (int index)
{
    if (const auto* preset = hvn::factoryPreset (index))
        return juce::String::fromUTF8 (hvn::programName (*preset).c_str());
    return {};
}

void BrimvaleProcessor::setCurrentProgram (int index)
{
    // Hosts may select programs from their audio thread (the VST3 program parameter), so this
    // allocates nothing: parameters are found through the lookups made at construction.
    const auto* preset = hvn::factoryPreset (index);
    if (preset == nullptr)
        return;

    for (auto& w : programWrote)
        w.store (-1.0f, std::memory_order_relaxed);
    const auto apply = [this] (int i, auto&& set) {
        if (i < 0)
            return;
        auto& p = *parameterObjects[(size_t) i];
        set (p);
        programWrote[(size_t) i].store (p.getValue(), std::memory_order_relaxed);
    };
    const auto toPlain = [] (float plain) { return [plain] (juce::RangedAudioParameter& p) { setPlain (p, plain); }; };
    const auto toDefault = [] (juce::RangedAudioParameter& p) { setToDefault (p); };

    apply (hvn::params::indexOf ("engine"), toPlain ((float) preset->engine));
    for (int i = 0; i < hvn::params::kCount; ++i)
        if (parameterEngine[(size_t) i] == preset->engine)
            apply (i, toDefault);
    for (const char* id : { "sync", "duckAmount", "freeze" })
        apply (hvn::params::indexOf (id), toDefault);
    for (const auto& s : preset->settings)
        apply (hvn::params::indexOf (s.id), toPlain (s.value));
    apply (hvn::params::indexOf ("presetTrim"), toPlain (preset->trimDb));

    currentProgram.exchange (index);
    programJustApplied.store (true, std::memory_order_release);

    // The host hears of every parameter the program wrote from the message thread: a host that
    // chose the program on its audio thread (the VST3 program parameter) is not told of the
    // changes made there. The program itself is announced only when it was chosen on the message
    // thread (by the editor); otherwise the host chose it and knows it, and a late announcement
    // could race with the host's next choice.
    for (size_t i = 0; i < programWrote.size(); ++i)
        if (const float wrote = programWrote[i].load (std::memory_order_relaxed); wrote >= 0.0f)
            queueAnnouncement (i, wrote);
    if (juce::MessageManager::existsAndIsCurrentThread())
        updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

void BrimvaleProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState(); // takes the tree state's lock and flushes the values
    state.setProperty ("program", currentProgram.load(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void BrimvaleProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    const auto doc = hvn::parseStateBlob (data, (size_t) sizeInBytes);
    if (! doc)
        return;

    // A program number that names no factory preset is treated as "none applied".
    const bool known = doc->program >= 0 && doc->program < getNumPrograms();
    currentProgram.exchange (known ? doc->program : -1);
    parameters.replaceState (overlay (parameters.copyState(), doc->root));

    // The tree state skips a parameter whose stored value already matches its own, which for an
    // on/off parameter a host left between its steps (0.42 reads as off) leaves the host-visible
    // value off-step. A restore leaves every discrete parameter exactly at its stored value.
    for (size_t i = 0; i < parameterObjects.size(); ++i)
    {
        auto* p = parameterObjects[i];
        if (! p->isDiscrete() && ! p->isBoolean())
            continue;
        const float stored = p->convertTo0to1 (raw[i]->load());
        if (p->getValue() != stored)
            p->setValueNotifyingHost (stored);
    }
    forEachSlot ([] (auto& slot) { slot.dirty.store (true); });
}
