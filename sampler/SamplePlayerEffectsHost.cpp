/*
 * Puts a sample player's controls in front of its effects chain. Construction mirrors the player's
 * parameters; after that, panels are built one at a time by index, or as a column of rows, all
 * working on the same player. Two of the panels come from a maker function registered from
 * outside, shared by all hosts.
 */
#include "sampler/SamplePlayerEffectsHost.h"

#include "framework/MidiParam.h"
#include "modulation/ADSR_ControlUI.h"
#include "rack/ControlsContainer.h"
#include "rack/EffectsRack.h"
#include "sampler/CueControlUI.h"
#include "sampler/SamplePlayer.h"
#include "sampler/SamplePlayerUI.h"
#include "sampler/SimpleHolder.h"
#include "sampler/SyncControl.h"
#include "ui/AudioNodeUI.h"

#include <atomic>

namespace
{
// Null until setDeckPanelMaker is called; until then panels 4 and 5 come out as null.
std::atomic<SamplePlayerEffectsHost::DeckPanelMaker> deckPanelMaker{nullptr};
} // namespace

void SamplePlayerEffectsHost::setDeckPanelMaker (DeckPanelMaker maker) noexcept
{
    deckPanelMaker.store (maker);
}

SamplePlayerEffectsHost::SamplePlayerEffectsHost (SamplePlayer* owner) : EffectsHost (owner), player (owner)
{
    // The mirrors share their owner parameters' values; an unnamed one is listed as "invalid".
    for (auto* param : player->getParameters())
        if (auto* source = dynamic_cast<MidiParam*> (param))
            params.add (new MidiParam (source->getName (100).isEmpty() ? juce::String ("invalid") : source->getName (100),
                                       *source));
}

// Runs from the last mirror to the first, so a removal never shifts an index still to be visited.
SamplePlayerEffectsHost::~SamplePlayerEffectsHost()
{
    for (int i = params.size(); --i >= 0;)
        params.remove (i);
}

// The order is a contract with createPanel: a name's position is the index its switch expects, so
// "Cues" at 3 builds the CueControlUI. Change both together.
juce::StringArray SamplePlayerEffectsHost::getPanelNames()
{
    return { "Mixing", "Transport", "Tempo & Key", "Cues", "Loop Roll", "Turntable", "Effects Rack", "ADSR" };
}

juce::Component* SamplePlayerEffectsHost::createPanel (int index)
{
    switch (index)
    {
        case 0: return new AudioNodeUI (player->getOutputStrip(), displayName);
        case 1: return new SamplePlayerUI (*player);
        case 2: return new SyncControl (player);
        case 3: return new CueControlUI (player);
        case 4:
        case 5:
        {
            // Loaded once, so the null test and the call see the same pointer even if another
            // maker is stored meanwhile.
            const auto maker = deckPanelMaker.load();
            return maker != nullptr ? maker (index, player) : nullptr;
        }
        case 6: return new EffectsRack (this);
        case 7: return new ADSR_ControlUI (player->getEnvelope());
        default: return nullptr;
    }
}

void SamplePlayerEffectsHost::activate()
{
    player->makeFocused();
}

void SamplePlayerEffectsHost::createRowComponents (juce::Array<juce::Component*>& components)
{
    components.add (new SimpleHolder (new AudioNodeUI (player->getOutputStrip(), displayName)));
    components.add (new SimpleHolder (new SamplePlayerUI (*player)));
    components.add (new ControlsContainer (this));
    appendSlotRows (components);
}
