/*
 * Pairs up hex digits in reading order, holding the first until its partner arrives.
 */
#include "framework/HexText.h"

juce::MemoryBlock decodeHexText (const juce::String& text)
{
    juce::MemoryBlock bytes;
    int high = -1;
    for (auto c : text)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue (c);
        if (digit < 0)
            continue;

        if (high < 0)
        {
            high = digit;
        }
        else
        {
            // For "4 g1" the 4 waits in high, the blank and g are skipped, and 1 completes 0x41.
            const auto byte = (juce::uint8)((high << 4) | digit);
            bytes.append (&byte, 1);
            high = -1;
        }
    }
    return bytes;
}
