#include "deck/Turntable.h"

#include "rack/EffectsHost.h"
#include "sampler/SamplePlayer.h"

namespace
{
struct DeckParamSpec
{
    const char* name;
    const char* displayName; // null: shown by its name
    float start, end, value;
    float normalisedDefault; // negative: the range's own default
};

// The deck's first parameters, in index order.
constexpr DeckParamSpec deckParams[] = {
    { "Play", nullptr, 0.0f, 1.0f, 1.0f, 1.0f },
    { "Stop", nullptr, 0.0f, 1.0f, 0.0f, 0.0f },
    { "syncTrigger", "Sync", 0.0f, 1.0f, 0.0f, 0.0f },
    { "slipMode", "Sync Lock", 0.0f, 1.0f, 1.0f, 0.0f },
    { "FF", nullptr, 0.0f, 1.0f, 0.0f, -1.0f },
    { "Rew", nullptr, 0.0f, 1.0f, 0.0f, -1.0f },
    { "Play Speed", nullptr, -12.0f, 12.0f, 0.0f, 0.5f },
    { "Touch", nullptr, 0.0f, 1.0f, 0.0f, 0.0f },
    { "freqTarget", "Scratch", -16.0f, 16.0f, 1.0f, -1.0f },
};
} // namespace

Turntable::Turntable (TurntableManager* ownerManager)
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    , owner (ownerManager)
{
    for (const auto& spec : deckParams)
    {
        auto* param = params.add (new MidiParam (spec.name, juce::NormalisableRange<float> (spec.start, spec.end)));
        if (spec.displayName != nullptr)
            param->setParamName (spec.displayName);
        param->setPlainValue (spec.value);
        if (spec.normalisedDefault >= 0.0f)
            param->setDefaultValue (spec.normalisedDefault, true);
    }
    params[playSpeedParam]->setUnits ("semis");

    setEffectsHost (std::make_unique<EffectsHost> (this));

    registerParameters();
}

Turntable::~Turntable() = default;

void Turntable::prepareHook (double sampleRate, int blockSize)
{
    vinylAdaptor.prepare (sampleRate, blockSize);
}

void Turntable::processHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    vinylAdaptor.process (buffer, midi);

    // The mix of the linked players replaces channels 0 and 1; no player sounds yet.
    for (int channel = 0; channel < juce::jmin (2, buffer.getNumChannels()); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

void Turntable::setSamplePlayers (const juce::Array<SamplePlayer*>& players)
{
    linkedPlayers = players;
    currentPlayer = players.isEmpty() ? nullptr : players.getFirst();
}

SamplePlayer* Turntable::getCurrentPlayer() const
{
    return dynamic_cast<SamplePlayer*> (currentPlayer.get());
}
