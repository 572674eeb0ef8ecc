#pragma once

#include <juce_core/juce_core.h>

// The bytes a text of hex digits stands for: two digits per byte, either case; every other character is
// skipped and an odd last digit is dropped. A text without hex digits gives an empty block. (JUCE's
// MemoryBlock::loadFromHexString reads letters past 'f' as digits, so stored state never goes through it.)
juce::MemoryBlock decodeHexText (const juce::String& text);
