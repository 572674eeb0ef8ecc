#include "deck/MouseScratcher.h"

#include "deck/Turntable.h"

namespace
{
constexpr int smoothingSteps = 6;
constexpr float speedDivisor = 6.0f;
} // namespace

MouseScratcher::MouseScratcher (Turntable* d) : deck (d)
{
    position.reset (smoothingSteps);
    position.setCurrentAndTargetValue (0.0f);
    startTimer (5);
}

MouseScratcher::~MouseScratcher()
{
    stopTimer();
}

void MouseScratcher::beginTouch (float newPosition)
{
    position.setCurrentAndTargetValue (newPosition);
    if (deck != nullptr)
        deck->setMouseTouch (true);
    touching = true;
}

void MouseScratcher::setPosition (float newPosition)
{
    position.setTargetValue (newPosition);
}

void MouseScratcher::endTouch()
{
    if (deck != nullptr)
        deck->setMouseTouch (false);
    touching = false;
}

void MouseScratcher::timerCallback()
{
    if (deck == nullptr || ! touching)
        return;

    const auto old = position.getCurrentValue();
    const auto next = position.getNextValue();
    deck->setMouseSpeed ((next - old) / speedDivisor);
}
