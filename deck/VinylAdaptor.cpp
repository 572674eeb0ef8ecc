#include "deck/VinylAdaptor.h"

VinylAdaptor::VinylAdaptor (Turntable& owner)
    : deck (owner)
{
}

void VinylAdaptor::setVinylType (int typeId)
{
    const juce::ScopedLock sl (lock);
    vinylType = typeId;
}

int VinylAdaptor::getVinylType() const
{
    const juce::ScopedLock sl (lock);
    return vinylType;
}
