#pragma once

class Turntable;

// The mouse's hand on the deck's record. A touch holds the record where it is; the positions given while it
// lasts (in samples of platter travel at normal speed, growing in the playing direction) move the record by
// their distance from the touch's first position, which the deck follows sample by sample.
class MouseScratcher
{
public:
    explicit MouseScratcher (Turntable* deck);
    ~MouseScratcher();

    void beginTouch (double position);
    void setPosition (double position);
    void endTouch();
    bool isTouching() const noexcept { return touching; }

private:
    Turntable* deck;
    bool touching = false;
    double origin = 0.0;

    MouseScratcher (const MouseScratcher&) = delete;
    MouseScratcher& operator= (const MouseScratcher&) = delete;
};
