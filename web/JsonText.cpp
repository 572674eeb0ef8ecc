/*
 * Walks the text by code point, not by byte, and appends each one as itself, as a short escape or
 * as hex units.
 */
#include "web/JsonText.h"

juce::String jsonStringLiteral (const juce::String& text)
{
    juce::String out ("\"");
    out.preallocateBytes (text.getNumBytesAsUTF8() + 16);
    const auto escaped = [&out] (juce::uint32 unit) { out << "\\u" << juce::String::toHexString ((int) unit).paddedLeft ('0', 4); };
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = (juce::uint32) p.getAndAdvance();
        switch (c)
        {
            case '"': out << "\\\""; break;
            case '\\': out << "\\\\"; break;
            case '\b': out << "\\b"; break;
            case '\f': out << "\\f"; break;
            case '\n': out << "\\n"; break;
            case '\r': out << "\\r"; break;
            case '\t': out << "\\t"; break;
            default:
                if (c >= 0x20 && c < 0x7f)
                    out << juce::String::charToString ((juce::juce_wchar) c);
                else if (c > 0xffff)
                {
                    // U+1F600 less 0x10000 is 0xf600; its upper bits give d83d, its lower ten
                    // de00.
                    escaped (0xd800 + ((c - 0x10000) >> 10));
                    escaped (0xdc00 + ((c - 0x10000) & 0x3ff));
                }
                else
                    escaped (c);
        }
    }
    return out + "\"";
}
