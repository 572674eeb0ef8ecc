#include "web/JsonToJuceReader.h"

JsonToJuceReader::JsonToJuceReader() : juce::Thread ("json reader thread") {}

JsonToJuceReader::~JsonToJuceReader()
{
    stopThread (2000);
}

bool JsonToJuceReader::isWithinLimits (const juce::String& jsonText)
{
    if (jsonText.getNumBytesAsUTF8() > maxJsonBytes)
        return false;

    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // JUCE's parser gathers a number's integer digits in an int64 without checking for overflow, even when a
    // fraction or exponent follows: a longer integer part than int64 holds is taken as damage.
    static const juce::String largestInteger ("9223372036854775807");
    juce::String integerDigits;
    bool inFractionOrExponent = false;
    // Its reader of fractions and exponents collects the exponent's digits in an int, also unchecked: more than
    // nine significant exponent digits are taken as damage too.
    constexpr int maxExponentDigits = 9;
    bool inExponent = false;
    int exponentDigits = 0;
    // After a minus sign it takes the next character as the number's first digit, whatever it is, and adds
    // every digit that follows to the integer: "-.5" is no number in JSON and is refused here.
    bool afterMinus = false;
    const auto integerFits = [&integerDigits] {
        return integerDigits.length() < largestInteger.length()
               || (integerDigits.length() == largestInteger.length() && integerDigits.compare (largestInteger) <= 0);
    };
    for (auto p = jsonText.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (afterMinus && ! juce::CharacterFunctions::isWhitespace (c))
        {
            if (! juce::CharacterFunctions::isDigit (c))
                return false;
            afterMinus = false;
        }
        if (juce::CharacterFunctions::isDigit (c))
        {
            if (inExponent && (exponentDigits > 0 || c != '0') && ++exponentDigits > maxExponentDigits)
                return false;
            if (! inFractionOrExponent)
            {
                integerDigits += juce::String::charToString (c);
                if (integerDigits.length() > largestInteger.length())
                    return false;
            }
            continue;
        }
        if (! integerFits())
            return false;
        if (c == '.' || c == 'e' || c == 'E')
            inFractionOrExponent = true;
        else if (c != '+' && c != '-')
            inFractionOrExponent = false;
        if (c == '-' && ! inExponent)
            afterMinus = true;
        if (c == 'e' || c == 'E')
        {
            inExponent = true;
            exponentDigits = 0;
        }
        else if (c != '+' && c != '-')
        {
            inExponent = false;
        }
        integerDigits.clear();

        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxNestingDepth)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    // A minus sign at the end: JUCE would take the terminator as its digit and read on past it, either past the
    // end of the text or, in a reply holding a NUL, over text this check never saw.
    return ! afterMinus && integerFits();
}

namespace
{
// JUCE's parser refuses a whole reply over one member named "". Such members are renamed to a name made of a
// single control character, which no real key uses, and skipped when the tree is built.
const juce::String emptyNameStandIn = juce::String::charToString ((juce::juce_wchar)1);

juce::String withEmptyMemberNamesMarked (const juce::String& jsonText)
{
    if (!jsonText.contains ("\"\""))
        return jsonText;

    juce::String out;
    out.preallocateBytes (jsonText.getNumBytesAsUTF8() + 64);
    bool inString = false;
    bool escaped = false;
    for (auto p = jsonText.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            out += c;
            continue;
        }
        if (c == '"')
        {
            auto next = p + 1;
            if (*next == '"')
            {
                auto after = next + 1;
                while (!after.isEmpty() && juce::CharacterFunctions::isWhitespace (*after))
                    ++after;
                if (*after == ':')
                {
                    out << "\"\\u0001\"";
                    p = next;
                    continue;
                }
            }
            inString = true;
        }
        out += c;
    }
    return out;
}
} // namespace

bool JsonToJuceReader::parse (const juce::String& jsonText, juce::ValueTree tree)
{
    targetTree = tree;
    if (jsonText.trim().isEmpty() || !isWithinLimits (jsonText))
        return false;

    juce::var parsed;
    if (juce::JSON::parse (withEmptyMemberNamesMarked (jsonText), parsed).failed())
        return false;
    if (!parsed.isObject() && !parsed.isArray())
        return false;

    json = parsed;
    return convertObject (json, tree, 0);
}

void JsonToJuceReader::run()
{
    if (treeLock != nullptr)
    {
        const juce::ScopedLock sl (*treeLock);
        convertObject (json, targetTree, 0);
    }
    else
    {
        convertObject (json, targetTree, 0);
    }
    sendChangeMessage();
}

bool JsonToJuceReader::convertObject (const juce::var& value, juce::ValueTree tree, int depth)
{
    if (value.isArray())
        return convertArray (value, tree, depth);

    auto* object = value.getDynamicObject();
    if (object == nullptr || !value.isObject())
        return false;

    const auto& members = object->getProperties();
    for (int i = members.size(); --i >= 0;)
    {
        const auto name = members.getName (i);
        if (name.isNull() || name.toString().isEmpty() || name.toString() == emptyNameStandIn)
            continue; // a member without a name cannot be a property or a child type

        const auto* member = members.getVarPointerAt (i);
        if (member->isArray())
        {
            juce::ValueTree child (name);
            tree.appendChild (child, nullptr);
            convertArray (*member, child, depth + 1);
        }
        else if (member->isObject())
        {
            juce::ValueTree child (name);
            tree.appendChild (child, nullptr);
            convertObject (*member, child, depth + 1);
        }
        else
        {
            tree.setProperty (name, *member, nullptr);
        }
    }
    return true;
}

bool JsonToJuceReader::convertArray (const juce::var& value, juce::ValueTree tree, int depth)
{
    const auto* elements = value.getArray();
    if (elements == nullptr)
        return true;

    for (int i = 0; i < juce::jmin (elements->size(), maxArrayElements); ++i)
    {
        const auto& element = elements->getReference (i);
        if (element.isObject() && !element.isArray())
        {
            juce::ValueTree child ("object");
            tree.appendChild (child, nullptr);
            convertObject (element, child, depth + 1);
        }
        else if (element.isArray())
        {
            juce::ValueTree child ("array");
            tree.appendChild (child, nullptr);
            convertArray (element, child, depth + 1);
        }
        else
        {
            tree.setProperty (juce::Identifier (juce::String (i)), element.toString(), nullptr);
        }
    }
    return true;
}
