#pragma once

// What a sample player reads of the deck it rides on: the platter's speed, whether the platter is held, and the
// deck's place in the instrument. The deck implements it and is handed to its players as their link.
//
// Threads: the speed and the touch are read on the audio thread inside the deck's block (the speed buffer is the
// block's, valid until the next block), and getLastSpeed by views as well; these are plain reads that neither
// allocate nor wait. getDeckIndex is for the message thread.
class DeckLink
{
public:
    virtual ~DeckLink() = default;

    // The block's platter speed per sample (1 is normal speed), valid until the next block, and how many
    // samples it holds.
    virtual const float* getSpeedBuffer() const noexcept = 0;
    virtual int getSpeedBufferSize() const noexcept = 0;
    // The speed the platter ended its last block on.
    virtual float getLastSpeed() const noexcept = 0;
    // The platter is held (by the mouse, a MIDI platter or the host).
    virtual bool isTouched() const = 0;
    // The deck's place in its owner's list of decks (0 first; 0 for a deck without an owner), -1 when the owner
    // does not list it.
    virtual int getDeckIndex() const = 0;
};
