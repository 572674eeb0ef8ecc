#pragma once

#include "ui/ColorShiftingComponent.h"

class Turntable;

// The MIDI-platter set-up panel of a deck. Until its controls are drawn this is an empty panel of its size.
class MidiControlUI : public ColorShiftingComponent
{
public:
    explicit MidiControlUI (Turntable* deck) : deck (deck) { setSize (500, 300); }

    Turntable* getDeck() const noexcept { return deck; }

private:
    Turntable* deck;
};
