#pragma once

// A performer's whole set, built through the instrument's public API, and a walk that writes down everything a
// user made of it: every parameter the instrument holds (deck, players, crossfader, strips, effect chains with
// every effect's parameters, modulators with their kind, switch, own settings and links), the players' clips,
// cues, loops and envelopes, learned MIDI maps and the vinyl input. Two instances hold the same set when their
// walks are equal.
#include "deck/Turntable.h"
#include "deck/TurntableManager.h"
#include "editors/TaviskUI.h"
#include "effects/dynamics/TaviskAP.h"
#include "modulation/MetaMod.h"
#include "framework/MidiParam.h"
#include "modulation/ModulatorHost.h"
#include "framework/MySharedData.h"
#include "app/QuillonProcessor.h"
#include "rack/EffectsHost.h"
#include "rack/PluginEffect.h"
#include "rack/PluginReferencer.h"
#include "sampler/SamplePlayer.h"

#include "rack/RackTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/PostedMessages.h"
#include "support/PumpUntil.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace ql::test::wholeset
{
using Snapshot = std::map<juce::String, juce::String>;

// Type ids of the effects the set uses.
enum EffectId
{
    envFollowerId = 1,
    kestroId = 2,
    mbandCompressorId = 3,
    delayId = 4,
    reverbId = 10,
    taviskId = 19,
    vocoderId = 31,
    gaterId = 32,
    tremoloId = 37,
    gainId = 43
};

inline MidiParam* byLearnId (ObjectWithParamArray& owner, const juce::String& learnId)
{
    for (auto* p : owner.params)
        if (p->getLearnId() == learnId)
            return p;
    ADD_FAILURE() << "no parameter " << learnId;
    return nullptr;
}

inline InternalPlugin* effectIn (EffectsHost& host, int slot)
{
    auto referencer = host.getExistingSlot (slot);
    return referencer != nullptr ? referencer->getEffect()->getInternalEffect() : nullptr;
}

inline EffectsHost& deckChain (QuillonProcessor& p)
{
    return *p.getDeck().getEffectsHostIfCreated();
}

inline EffectsHost& playerChain (QuillonProcessor& p, int player)
{
    return *p.getSamplePlayer (player).getEffectsHostIfCreated();
}

inline EffectsHost& mainChain (QuillonProcessor& p)
{
    return *p.getEffectsHost();
}

// Loads an effect the factory makes into a slot of a chain, growing the chain to it, and waits for it.
inline InternalPlugin* putEffect (EffectsHost& host, int slot, int typeId)
{
    auto referencer = host.getSlot (slot);
    if (referencer == nullptr)
        return nullptr;
    ql::test::rack::loadNative (*referencer, typeId);
    return effectIn (host, slot);
}

// Every processor, its chains' slots and their effects, has restored every session handed over to it (the work its
// load posted included) and is idle, every slot holds what it was asked to hold and no restored link waits for its
// knob.
inline bool everythingSettled (QuillonProcessor& p)
{
    const auto restoring = [] (InternalPlugin& processor) { return processor.isBusy() || processor.isRestorePending(); };
    bool busy = restoring (p) || restoring (p.getDeck());
    for (int i = 0; i < QuillonProcessor::numSamplePlayers; ++i)
        busy = busy || restoring (p.getSamplePlayer (i)) || p.getSamplePlayer (i).isLoadPending();

    std::function<void (EffectsHost*)> visitChain = [&] (EffectsHost* host)
    {
        if (host == nullptr)
            return;
        for (int s = 0; s < host->getNumSlots(); ++s)
        {
            auto slot = host->getExistingSlot (s);
            if (slot == nullptr)
                continue;
            const auto wanted = slot->getPendingDescription();
            if (wanted.uniqueId != 0 && ! slot->isLoaded())
                busy = true;
            if (auto* effect = slot->getEffect()->getInternalEffect())
            {
                busy = busy || restoring (*effect);
                visitChain (effect->getEffectsHostIfCreated());
            }
        }
    };
    visitChain (p.getEffectsHostIfCreated());
    visitChain (p.getDeck().getEffectsHostIfCreated());
    for (int i = 0; i < QuillonProcessor::numSamplePlayers; ++i)
        visitChain (p.getSamplePlayer (i).getEffectsHostIfCreated());
    return ! busy && p.getNumPendingLinks() == 0;
}

// Runs the message loop until the whole instrument is settled. A restore asked for shows as pending from the moment
// it is asked until its processor has taken up everything the load posted, so no round returns while one is on its
// way. Other work starts from posted messages too (a cleared slot's links pruned, the settings pass a load asks
// for): each round lets every message posted so far arrive before it waits.
inline bool settleAll (QuillonProcessor& p, int timeoutMs = 60000)
{
    bool settled = false;
    for (int round = 0; round < 3; ++round)
    {
        ql::test::deliverPostedMessages();
        settled = ql::test::pumpUntil ([&] { return everythingSettled (p); }, timeoutMs);
    }
    return settled && everythingSettled (p);
}

//==============================================================================
// Five clips, one per player, each a tone of its own pitch.
struct Clips
{
    Clips()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("whole-set-clips");
        folder.createDirectory();
        for (int i = 0; i < QuillonProcessor::numSamplePlayers; ++i)
        {
            ql::test::FixtureSpec spec;
            spec.frequency = 220.0 * (double) (i + 1);
            spec.level = 0.3f;
            spec.frames = 96000;
            files[(size_t) i] = folder.getChildFile ("clip" + juce::String (i) + ".wav");
            ok = ok && ql::test::writeAudioFixture (files[(size_t) i], ql::test::FixtureFormat::wav24, spec);
        }
    }

    juce::File folder;
    std::array<juce::File, QuillonProcessor::numSamplePlayers> files;
    bool ok = true;
};

inline void clickAndPump (juce::Button& button)
{
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

// Tavisk's bank buttons and morph switch are set in its editor, the only road to them.
inline void chooseInEditor (TaviskAP& tavisk, bool morphOn, bool bankB)
{
    TaviskUI ui (tavisk);
    // Banks can be chosen only while morphing is on; switching it off goes back to bank A.
    if (! ui.morph.morphEnableButton.getToggleState())
        clickAndPump (ui.morph.morphEnableButton);
    clickAndPump (bankB ? ui.morph.bankBButton : ui.morph.bankAButton);
    if (! morphOn)
        clickAndPump (ui.morph.morphEnableButton);
}

// The modulator at index i of a processor's own list, made of the kind.
inline AutoMod::Ptr modulatorOfKind (InternalPlugin& p, int index, int kind)
{
    auto& list = p.getModulatorHost().getModulators();
    if (index >= list.size())
        p.setNumModulators (index + 1);
    p.setModulatorType (index, kind);
    return p.getModulatorHost().getModulators()[index];
}

inline void link (AutoMod& modulator, MidiParam* target, float amount)
{
    ASSERT_NE (target, nullptr);
    linkModToParam (target, &modulator, juce::ModifierKeys());
    for (int l = modulator.getNumLinks(); --l >= 0;)
    {
        auto* linked = modulator.getLink (l).target.get();
        auto* wanted = target->getMirrorSource() != nullptr ? target->getMirrorSource() : target;
        if (linked != nullptr && linked->getValueObject() == wanted->getValueObject())
        {
            modulator.setLinkAmount (l, amount);
            return;
        }
    }
    ADD_FAILURE() << "link not made to " << target->getLearnId();
}

inline void learn (MidiParam* param, int channel, int controller)
{
    ASSERT_NE (param, nullptr);
    param->addMidiMapEntry (MidiMapEntry (juce::MidiMessage::controllerEvent (channel, controller, 64), {}));
}

// The set: what a performer builds over an evening, set by value through the public API.
inline void buildSet (QuillonProcessor& p, const Clips& clips)
{
    auto& deck = p.getDeck();

    // Clips in five players, with cues, loops, play modes, envelopes and a few knobs of their own.
    for (int i = 0; i < QuillonProcessor::numSamplePlayers; ++i)
    {
        auto& player = p.getSamplePlayer (i);
        player.loadAudioFile (clips.files[(size_t) i].getFullPathName());
        ASSERT_TRUE (ql::test::pumpUntil ([&] { return player.isReady() && ! player.isLoadPending(); }, 120000));
        player.setPlayMode (i % 2);
        for (int c = 0; c < 8; ++c)
            player.setCue (c, 0.05f + 0.1f * (float) c + 0.01f * (float) i);
        player.getLoopPoints()[0]->setPlainValue (0.2f + 0.01f * (float) i);
        player.getLoopPoints()[1]->setPlainValue (0.6f + 0.05f * (float) i);
        player.getParam (SamplePlayer::volumeParam).setNormalisedValue (0.55f + 0.05f * (float) i, true, 0.0);
        player.getParam (SamplePlayer::panParam).setNormalisedValue (0.3f + 0.1f * (float) i, true, 0.0);
        player.getParam (SamplePlayer::measureLengthParam).setPlainValue ((float) (1 + i % 3));
        player.getParam (SamplePlayer::stackDecayParam).setNormalisedValue (0.25f, true, 0.0);
        player.getEnvelope().attackParam.setNormalisedValue (0.1f + 0.05f * (float) i, true, 0.0);
        player.getEnvelope().releaseParam.setNormalisedValue (0.4f, true, 0.0);
    }

    // The deck and the crossfader.
    deck.getParam (Turntable::pitchShiftParam).setNormalisedValue (0.6f, true, 0.0);
    deck.getParam (Turntable::tempoShiftParam).setNormalisedValue (0.45f, true, 0.0);
    deck.getParam (Turntable::sensitivityParam).setNormalisedValue (0.7f, true, 0.0);
    deck.getParam (Turntable::frictionParam).setNormalisedValue (0.35f, true, 0.0);
    deck.getParam (Turntable::freqTargetParam).setPlainValue (2.5f);
    deck.getOutputStrip().getVolume().setNormalisedValue (0.6f, true, 0.0);
    p.getDeckManager().getCrossfaderParam().setNormalisedValue (0.4f, true, 0.0);

    // The deck's chain: a delay whose tap filters and slot mix were set by hand, then a tremolo.
    auto* delay = putEffect (deckChain (p), 0, delayId);
    ASSERT_NE (delay, nullptr);
    byLearnId (*delay, "Sweep1")->setPlainValue (5133.0f);
    byLearnId (*delay, "Sweep2")->setPlainValue (20000.0f);
    deckChain (p).getExistingSlot (0)->getEffect()->getMixParam().setPlainValue (70.0f);
    auto* deckTremolo = putEffect (deckChain (p), 1, tremoloId);
    ASSERT_NE (deckTremolo, nullptr);
    deckTremolo->params[2]->setNormalisedValue (0.3f, true, 0.0);

    // The players' chains, with effects the chooser does not list among them.
    const int playerEffects[] = { kestroId, taviskId, envFollowerId, mbandCompressorId, gaterId };
    for (int i = 0; i < QuillonProcessor::numSamplePlayers; ++i)
    {
        auto* effect = putEffect (playerChain (p, i), 0, playerEffects[i]);
        ASSERT_NE (effect, nullptr) << i;
        effect->params[juce::jmin (3, effect->params.size() - 1)]->setNormalisedValue (0.35f, true, 0.0);
        playerChain (p, i).getExistingSlot (0)->getEffect()->getMixParam().setPlainValue (80.0f);
    }
    // Player 1's Tavisk plays bank A alone with its morph knob at 40 %, morphing switched off.
    auto* tavisk = dynamic_cast<TaviskAP*> (effectIn (playerChain (p, 1), 0));
    ASSERT_NE (tavisk, nullptr);
    tavisk->params[TaviskAP::morphIndex]->setPlainValue (40.0f);
    chooseInEditor (*tavisk, false, true);

    // The main processor's own chain, grown to six slots: a reverb, a gain and, in the last slot, a tremolo.
    auto* reverb = putEffect (mainChain (p), 0, reverbId);
    ASSERT_NE (reverb, nullptr);
    reverb->params[3]->setNormalisedValue (0.25f, true, 0.0);
    auto* gain = putEffect (mainChain (p), 1, gainId);
    ASSERT_NE (gain, nullptr);
    gain->params[0]->setPlainValue (-3.0f);
    // A second Tavisk morphing, bank B chosen.
    auto* morphing = dynamic_cast<TaviskAP*> (putEffect (mainChain (p), 2, taviskId));
    ASSERT_NE (morphing, nullptr);
    morphing->params[TaviskAP::morphIndex]->setPlainValue (70.0f);
    chooseInEditor (*morphing, true, true);
    auto* tremolo = putEffect (mainChain (p), 5, tremoloId);
    ASSERT_NE (tremolo, nullptr);
    tremolo->params[2]->setNormalisedValue (0.6f, true, 0.0);
    mainChain (p).getExistingSlot (5)->getEffect()->getMixParam().setPlainValue (60.0f);

    // Modulators of the main processor linked to knobs of the deck, the players and the effects; one switched off.
    auto lfo = modulatorOfKind (p, 0, modTypeLfo);
    link (*lfo, &deck.getParam (Turntable::pitchShiftParam), 0.2f);
    link (*lfo, &p.getSamplePlayer (2).getParam (SamplePlayer::panParam), 0.4f);
    link (*lfo, byLearnId (*delay, "Res1"), 0.3f);
    auto seq = modulatorOfKind (p, 1, modTypeSeq);
    link (*seq, &p.getSamplePlayer (0).getParam (SamplePlayer::volumeParam), 0.25f);
    link (*seq, tremolo->params[2], 0.5f);
    link (*seq, p.params[0], 0.1f); // the crossfader, through the main processor's own list
    auto env = modulatorOfKind (p, 2, modTypeEnv);
    link (*env, reverb->params[3], 0.6f);
    env->enabled = false;
    auto adsr = modulatorOfKind (p, 3, modTypeAdsr);
    link (*adsr, &p.getSamplePlayer (4).getParam (SamplePlayer::pitchParam), 0.15f);
    link (*adsr, &lfo->syncParam, 1.0f);

    // A meta knob at 30 %, linked to a player's effect.
    auto metaModulator = p.getOrCreateMetaMod();
    auto* meta = dynamic_cast<MetaMod*> (metaModulator.get());
    ASSERT_NE (meta, nullptr);
    meta->metaParam.setPlainValue (30.0f);
    link (*meta, effectIn (playerChain (p, 3), 0)->params[2], 0.45f);

    // An effect's own modulator, linked to one of its knobs.
    auto* kestro = effectIn (playerChain (p, 0), 0);
    auto kestroLfo = kestro->createModulator (modTypeLfo);
    ASSERT_NE (kestroLfo, nullptr);
    link (*kestroLfo, kestro->params[3], 0.35f);

    // Learned MIDI controllers on the deck, a player, the crossfader and an effect.
    learn (&deck.getParam (Turntable::pitchShiftParam), 1, 20);
    learn (&p.getSamplePlayer (1).getParam (SamplePlayer::volumeParam), 2, 21);
    learn (&p.getDeckManager().getCrossfaderParam(), 1, 22);
    learn (byLearnId (*delay, "Feedback1"), 3, 23);

}

//==============================================================================
inline juce::String number (double v)
{
    return juce::String (v, 5);
}

inline juce::String describeMidiMap (MidiParam& p)
{
    juce::StringArray entries;
    for (const auto& entry : p.getMidiMap())
        entries.add (entry.device + ":" + juce::String::toHexString (entry.message.getRawData(), entry.message.getRawDataSize()));
    return entries.joinIntoString (",");
}

// A parameter's value, and its learned controllers when it has any.
inline juce::String describeParam (MidiParam& p, bool withValue = true)
{
    juce::String text;
    if (withValue)
        text = number (p.getNormalisableRange().convertFrom0to1 (p.getValue()));
    if (const auto map = describeMidiMap (p); map.isNotEmpty())
        text << " midi " << map;
    return text;
}

// Text on one line, every run of white space a single blank.
inline juce::String oneLine (const juce::String& text)
{
    juce::String result;
    bool blank = false;
    for (auto c : text)
    {
        if (juce::CharacterFunctions::isWhitespace (c))
        {
            blank = result.isNotEmpty();
            continue;
        }
        if (blank)
            result << ' ';
        blank = false;
        result << juce::String::charToString (c);
    }
    return result;
}

// Controls a load sets by design rather than from the set: the crossfader starts in the middle and the deck's sync
// is armed again. Their learned controllers are part of the set all the same.
inline bool setByLoad (const juce::String& key)
{
    return key == "main/0:Crossfade" || key == "xfader/crossfade" || key == "deck/2:syncTrigger";
}

// Writes down a processor and everything it holds under the prefix.
struct Walk
{
    Snapshot items;
    std::map<ParameterValueObject*, juce::String> names;

    void param (const juce::String& key, MidiParam& p)
    {
        items[key] = describeParam (p, ! setByLoad (key));
        if (auto* object = p.getValueObject(); object != nullptr && names.count (object) == 0)
            names[object] = key;
    }

    void list (const juce::String& prefix, ObjectWithParamArray& owner)
    {
        for (int i = 0; i < owner.params.size(); ++i)
            param (prefix + "/" + juce::String (i) + ":" + owner.params[i]->getLearnId(), *owner.params[i]);
    }

    void strip (const juce::String& prefix, ChannelStrip& s)
    {
        param (prefix + "/volume", s.getVolume());
        param (prefix + "/pan", s.getPan());
        param (prefix + "/mute", s.getMute());
        param (prefix + "/solo", s.getSolo());
    }

    void modulatorParams (const juce::String& prefix, AutoMod& m)
    {
        param (prefix + "/Sync", m.syncParam);
        param (prefix + "/Range", m.rangeParam);
        param (prefix + "/Loop Mode", m.loopModeParam);
        if (auto* meta = dynamic_cast<MetaMod*> (&m))
            param (prefix + "/Meta", meta->metaParam);
    }

    void processor (const juce::String& prefix, InternalPlugin& p)
    {
        list (prefix, p);
        param (prefix + "/Enabled", p.getEnabledParam());
        param (prefix + "/Mix", p.getMixParam());
        param (prefix + "/Live", p.getLiveParam());
        strip (prefix + "/in", p.getInputStrip());
        strip (prefix + "/out", p.getOutputStrip());

        const std::pair<ModulatorHost::List, const char*> lists[] = {
            { ModulatorHost::ordinary, "mod" }, { ModulatorHost::meta, "metaMod" }, { ModulatorHost::midi, "midiMod" } };
        for (const auto& [which, name] : lists)
        {
            auto& modulators = p.getModulatorHost().getModulators (which);
            items[prefix + "/" + name + "s"] = juce::String (modulators.size());
            for (int n = 0; n < modulators.size(); ++n)
                if (auto m = modulators[n])
                    modulatorParams (prefix + "/" + name + juce::String (n), *m);
        }

        if (auto* tavisk = dynamic_cast<TaviskAP*> (&p))
        {
            items[prefix + "/bank"] = tavisk->bankBSelected.load() ? "B" : "A";
            items[prefix + "/morph"] = tavisk->isMorphSwitchedOn() ? "on" : "off";
        }

        if (auto* host = p.getEffectsHostIfCreated())
            chain (prefix + "/fx", *host);
    }

    void chain (const juce::String& prefix, EffectsHost& host)
    {
        items[prefix + "/slots"] = juce::String (host.getNumSlots());
        param (prefix + "/FX Mix", host.getMixParam());
        param (prefix + "/FX Enable", host.getEnableParam());
        for (int s = 0; s < host.getNumSlots(); ++s)
        {
            auto slot = host.getExistingSlot (s);
            const auto key = prefix + juce::String (s);
            auto* effect = slot->getEffect();
            items[key] = effect->hasProcessor() ? effect->getName() : "empty";
            if (! effect->hasProcessor())
                continue;
            param (key + "/slot enabled", effect->getEnabledParam());
            param (key + "/slot mix", effect->getMixParam());
            param (key + "/slot live", effect->getLiveParam());
            if (auto* internal = effect->getInternalEffect())
                processor (key, *internal);
        }
    }

    // Links are written last, once every knob has its name.
    void links (const juce::String& prefix, InternalPlugin& p)
    {
        const std::pair<ModulatorHost::List, const char*> lists[] = {
            { ModulatorHost::ordinary, "mod" }, { ModulatorHost::meta, "metaMod" } };
        for (const auto& [which, name] : lists)
        {
            auto& modulators = p.getModulatorHost().getModulators (which);
            for (int n = 0; n < modulators.size(); ++n)
            {
                auto m = modulators[n];
                if (m == nullptr)
                    continue;
                const auto key = prefix + "/" + name + juce::String (n);
                juce::ValueTree own ("own");
                m->saveToTree (own);
                items[key] = AutoMod::getModTypeName (m->getModType()) + (m->enabled.load() ? " on" : " off");
                items[key + " settings"] = oneLine (own.toXmlString());
                juce::StringArray targets;
                for (int l = 0; l < m->getNumLinks(); ++l)
                {
                    const auto linkRecord = m->getLink (l);
                    auto* target = linkRecord.target.get();
                    const auto found = target != nullptr ? names.find (target->getValueObject()) : names.end();
                    targets.add ((found != names.end() ? found->second : juce::String ("?")) + " x " + number (linkRecord.amount));
                }
                targets.sort (false);
                items[key + " links"] = targets.joinIntoString ("; ");
            }
        }
    }

    void linksOfChain (const juce::String& prefix, EffectsHost* host)
    {
        if (host == nullptr)
            return;
        for (int s = 0; s < host->getNumSlots(); ++s)
            if (auto* internal = effectIn (*host, s))
            {
                links (prefix + juce::String (s), *internal);
                linksOfChain (prefix + juce::String (s) + "/fx", internal->getEffectsHostIfCreated());
            }
    }
};

inline Snapshot snapshot (QuillonProcessor& p)
{
    Walk walk;
    walk.processor ("main", p);
    walk.processor ("deck", p.getDeck());
    auto& manager = p.getDeckManager();
    walk.param ("xfader/crossfade", manager.getCrossfaderParam());
    walk.param ("xfader/curve", manager.getCurveParam());
    walk.param ("xfader/offset", manager.getOffsetParam());
    for (int c = 0; c < 3; ++c)
        walk.param ("xfader/cut" + juce::String (c), manager.getCutParam (c));
    walk.items["vinyl"] = juce::String ((int) p.isDeckVinylEnabled (0)) + " type " + juce::String (p.getDeckTimecodeType (0))
                          + " pair " + juce::String (p.getDeckInputPair (0));

    for (int i = 0; i < QuillonProcessor::numSamplePlayers; ++i)
    {
        auto& player = p.getSamplePlayer (i);
        const auto prefix = "player" + juce::String (i);
        walk.processor (prefix, player);
        walk.items[prefix + "/clip"] = juce::File (player.getClipPath()).getFileName();
        walk.items[prefix + "/play mode"] = juce::String (player.getPlayMode());
        for (int c = 0; c < 8; ++c)
            walk.items[prefix + "/cue" + juce::String (c)] = number (player.getCueControl().getCue (c));
        walk.param (prefix + "/loop in", *player.getLoopPoints()[0]);
        walk.param (prefix + "/loop out", *player.getLoopPoints()[1]);
        auto& envelope = player.getEnvelope();
        for (auto* e : { &envelope.attackParam, &envelope.decayParam, &envelope.sustainParam, &envelope.releaseParam })
            walk.param (prefix + "/envelope/" + e->getLearnId(), *e);
    }

    walk.links ("main", p);
    walk.linksOfChain ("main/fx", p.getEffectsHostIfCreated());
    walk.links ("deck", p.getDeck());
    walk.linksOfChain ("deck/fx", p.getDeck().getEffectsHostIfCreated());
    for (int i = 0; i < QuillonProcessor::numSamplePlayers; ++i)
    {
        walk.links ("player" + juce::String (i), p.getSamplePlayer (i));
        walk.linksOfChain ("player" + juce::String (i) + "/fx", p.getSamplePlayer (i).getEffectsHostIfCreated());
    }
    return walk.items;
}

// The items that belong to the set, without what the machine's settings keep beside it: learned controllers, the
// vinyl input and the crossfader's curve and offset.
inline Snapshot withoutMachineSettings (const Snapshot& all)
{
    Snapshot set;
    for (const auto& [key, value] : all)
        if (key != "vinyl" && key != "xfader/curve" && key != "xfader/offset")
            set[key] = value.upToFirstOccurrenceOf (" midi ", false, false);
    return set;
}

// The items of a that b lacks or holds otherwise, one a line.
inline juce::String differences (const Snapshot& a, const Snapshot& b)
{
    juce::StringArray lines;
    for (const auto& [key, value] : a)
    {
        const auto found = b.find (key);
        if (found == b.end())
            lines.add (key + ": " + value + " -> missing");
        else if (found->second != value)
            lines.add (key + ": " + value + " -> " + found->second);
    }
    for (const auto& [key, value] : b)
        if (a.count (key) == 0)
            lines.add (key + ": missing -> " + value);
    return lines.joinIntoString ("\n");
}
} // namespace ql::test::wholeset
