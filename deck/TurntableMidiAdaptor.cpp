#include "deck/TurntableMidiAdaptor.h"

void TurntableMidiAdaptor::prepare (int) {}

void TurntableMidiAdaptor::process (juce::MidiBuffer&, int) {}
