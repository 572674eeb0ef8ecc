#pragma once

#include "modulation/AutoMod.h"

// AutoMod::readHistory into an array the caller keeps, whose storage is reused: the modulator's display history,
// oldest value first, taking the values waiting in its queue (when more than two wait) into its ring. Message
// thread: AutoMod::readHistory and this are the queue's one reader.
void readModHistory (AutoMod& modulator, juce::Array<float>& ordered);
