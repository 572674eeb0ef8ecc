/*
 * Forwards the panels' questions and settings to a deck's vinyl adaptor, found through the deck
 * manager on each call. Only the debug flag is stored here.
 */
#include "deck/DeckInstrument.h"

#include "deck/Turntable.h"
#include "deck/TurntableManager.h"

Turntable& DeckInstrument::getDeck (int index)
{
    // The pointer is dereferenced unchecked, so index must name an existing deck.
    return *getDeckManager().getTurntable (index);
}

ChannelStrip& DeckInstrument::getVinylInputMeter()
{
    return getDeck().getVinylAdaptor().getInputLevelSource();
}

int DeckInstrument::getDeckInputPair (int deck)
{
    const auto channel = getDeck (deck).getVinylAdaptor().getSelectedInputChannel();
    // First channel 4 gives pair 2; 3 gives -1, as does a negative channel.
    return channel >= 0 && channel % 2 == 0 ? channel / 2 : -1;
}

int DeckInstrument::getDeckTimecodeType (int deck)
{
    return getDeck (deck).getVinylAdaptor().getVinylType();
}

bool DeckInstrument::isDeckVinylEnabled (int deck)
{
    return getDeck (deck).getVinylAdaptor().isEnabled();
}

void DeckInstrument::setDeckInputChannel (int deck, int type)
{
    auto& adaptor = getDeck (deck).getVinylAdaptor();
    if (type > 0)
    {
        adaptor.setEnabled (true);
        adaptor.setVinylType (type);
    }
    else
    {
        // Off is off: with a type left set, the deck would go on following the last speed the timecode gave.
        adaptor.setEnabled (false);
        adaptor.setVinylType (0);
    }
}

void DeckInstrument::setDebugTimecode (bool on)
{
    // The flag is kept for isDebugTimecode(), while only the first deck is switched.
    debugTimecode = on;
    getDeck().setDebugTimecode (on);
}
