#include "deck/VinylAdaptor.h"

VinylAdaptor::VinylAdaptor (Turntable& owner)
    : deck (owner)
{
}

void VinylAdaptor::prepare (double, int) {}

void VinylAdaptor::process (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
