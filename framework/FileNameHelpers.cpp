#include "framework/FileNameHelpers.h"

juce::String makeLegalFileName (const juce::String& name)
{
    juce::String result;
    bool startsWord = true;
    juce::juce_wchar previous = 0;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == ' ' || c == '_')
        {
            startsWord = true;
            previous = c;
            continue;
        }
        if (juce::CharacterFunctions::isUpperCase (c) && juce::CharacterFunctions::isLowerCase (previous))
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
        previous = c;
    }
    return result;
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
