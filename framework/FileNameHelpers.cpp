/*
 * Rebuilds preset names character by character into display form, limits titles by their UTF-8
 * size and adapts path separators.
 */
#include "framework/FileNameHelpers.h"

juce::String normalisePresetName (const juce::String& name)
{
    juce::String result;
    bool startsWord = true;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '_' || juce::CharacterFunctions::isWhitespace (c))
        {
            startsWord = true;
            continue;
        }

        // This looks at the result, where a word's first letter is already a capital: "aB" becomes
        // "AB", not "A B". An empty result gives 0, which is not lower case.
        const auto last = result.getLastCharacter();
        if (juce::CharacterFunctions::isUpperCase (c) && juce::CharacterFunctions::isLowerCase (last))
            startsWord = true;

        if (startsWord)
        {
            if (result.isNotEmpty())
                result += ' ';
            result += juce::CharacterFunctions::toUpperCase (c);
            startsWord = false;
        }
        else
        {
            result += c;
        }
    }
    return result;
}

juce::String presetNameForTitle (const juce::String& title)
{
    // Every character takes at least one byte: no more characters than bytes can fit.
    auto name = normalisePresetName (title.trimCharactersAtStart (". \t\r\n")).substring (0, maxPresetNameBytes);
    // Whole characters go, so no UTF-8 sequence is split: 245 two-byte letters (490 bytes) shrink
    // to 122 (244 bytes).
    while (name.getNumBytesAsUTF8() > (size_t)maxPresetNameBytes)
        name = name.dropLastCharacters (1);
    // The cut may fall just after a blank between words.
    return name.trimEnd();
}

juce::String normalisePresetPath (const juce::String& path)
{
    const auto separator = juce::File::getSeparatorString();
    auto result = path.replace ("/", separator);
#if JUCE_WINDOWS
    if (result.startsWith (separator))
        result = "C:" + result;
#endif
    return result;
}
