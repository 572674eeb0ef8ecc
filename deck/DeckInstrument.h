#pragma once

#include "framework/InternalPlugin.h"

class TurntableManager;
class Turntable;

// A processor that plays on decks: what the deck's panels and the main editor content ask of the instrument
// they show (its deck manager and decks, the vinyl input of each deck, the timecode debug view), without
// knowing the program that puts the instrument together.
class DeckInstrument : public InternalPlugin
{
public:
    using InternalPlugin::InternalPlugin;

    virtual TurntableManager& getDeckManager() noexcept = 0;
    Turntable& getDeck (int index = 0);

    // The level source of the first deck's vinyl input.
    ChannelStrip& getVinylInputMeter();
    // The input pair the deck's record comes in on (its first channel / 2), or -1 when the deck reads no pair
    // of the list: no input, or a stored odd first channel.
    int getDeckInputPair (int deck);
    int getDeckTimecodeType (int deck);
    bool isDeckVinylEnabled (int deck);
    // type > 0 switches the deck's timecode vinyl on with that type; otherwise switches it off.
    void setDeckInputChannel (int deck, int type);
    void setDebugTimecode (bool on);
    bool isDebugTimecode() const noexcept { return debugTimecode; }

private:
    bool debugTimecode = false;
};
