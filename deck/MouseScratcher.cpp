/*
 * Turns a mouse drag into platter travel: beginTouch fixes the origin and holds the record,
 * setPosition sends the distance from that origin, and endTouch, or the destructor, lets go.
 */
#include "deck/MouseScratcher.h"

#include "deck/Turntable.h"

MouseScratcher::MouseScratcher (Turntable* d) : deck (d)
{
}

MouseScratcher::~MouseScratcher()
{
    if (touching)
        endTouch();
}

void MouseScratcher::beginTouch (double position)
{
    origin = position;
    if (deck != nullptr)
        deck->setMouseTouch (true);
    touching = true;
}

void MouseScratcher::setPosition (double position)
{
    if (deck != nullptr && touching)
        deck->setMouseTravel (position - origin);
}

void MouseScratcher::endTouch()
{
    if (deck != nullptr)
        deck->setMouseTouch (false);
    touching = false;
}
