/*
 * Feeds JSON text to JsonToJuceReader and checks the juce::ValueTree that comes out: which values
 * become properties, which become children, in what order and of what type. Most tests go through
 * parsed(), which parses into a new tree and checks the return value. Those about refused text
 * call parse() themselves, so that they can look at the tree they passed in. The last test runs
 * the reader as a thread instead, with its input, target tree and lock set as fields before it
 * starts.
 */
#include "web/JsonToJuceReader.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// A mismatch is recorded without ending the test, so the tree comes back either way. The returned
// ValueTree is a handle on the node the reader filled, not a copy of its contents.
juce::ValueTree parsed (const juce::String& text, bool expectOk = true)
{
    juce::ValueTree tree ("response");
    JsonToJuceReader reader;
    EXPECT_EQ (reader.parse (text, tree), expectOk) << text;
    return tree;
}
} // namespace

TEST (JsonToJuceReader, ObjectMembersBecomePropertiesLastToFirst)
{
    const auto tree = parsed (R"({"a":1,"b":"x"})");
    ASSERT_EQ (tree.getNumProperties(), 2);
    EXPECT_EQ (tree.getPropertyName (0).toString(), "b");
    EXPECT_TRUE (tree.getProperty ("b").isString());
    EXPECT_EQ (tree.getProperty ("b").toString(), "x");
    EXPECT_EQ (tree.getPropertyName (1).toString(), "a");
    EXPECT_TRUE (tree.getProperty ("a").isInt());
    EXPECT_EQ ((int) tree.getProperty ("a"), 1);
}

// Array elements keep the order of the text, unlike object members, which come out reversed.
TEST (JsonToJuceReader, ArrayOfObjectsBecomesObjectChildrenInOrder)
{
    const auto tree = parsed (R"({"list":[{"id":1},{"id":2}]})");
    ASSERT_EQ (tree.getNumChildren(), 1);
    const auto list = tree.getChild (0);
    EXPECT_EQ (list.getType().toString(), "list");
    ASSERT_EQ (list.getNumChildren(), 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (list.getChild (i).getType().toString(), "object");
        EXPECT_EQ ((int) list.getChild (i).getProperty ("id"), i + 1);
    }
}

TEST (JsonToJuceReader, ArrayScalarsBecomeTextPropertiesByIndex)
{
    struct Case
    {
        const char* json;
        std::vector<const char*> texts;
    };
    for (const auto& c : { Case { "[1,2,3]", { "1", "2", "3" } }, Case { "[null,true]", { "", "1" } } })
    {
        const auto tree = parsed (c.json);
        ASSERT_EQ (tree.getNumProperties(), (int) c.texts.size()) << c.json;
        for (size_t i = 0; i < c.texts.size(); ++i)
        {
            const auto value = tree.getProperty (juce::Identifier (juce::String ((int) i)));
            // A missing property reads as empty text too, so for the null element this check is
            // what shows that an empty string was stored. Numbers turn into text here, while an
            // object member keeps its int type.
            EXPECT_TRUE (value.isString()) << c.json << " " << i;
            EXPECT_EQ (value.toString(), c.texts[i]) << c.json << " " << i;
        }
    }
}

TEST (JsonToJuceReader, NestedArraysBecomeArrayChildren)
{
    const auto tree = parsed ("[[1],[2]]");
    ASSERT_EQ (tree.getNumChildren(), 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (tree.getChild (i).getType().toString(), "array");
        // The inner scalar is stored under its own index: [2] is child 1 and holds the text "2"
        // under the name "0".
        EXPECT_EQ (tree.getChild (i).getProperty ("0").toString(), juce::String (i + 1));
    }
}

TEST (JsonToJuceReader, NullMemberIsVoidAndBigIntegersStayInt64)
{
    const auto tree = parsed (R"({"n":null,"big":3000000000})");
    // getProperty gives a void value for an absent name as well, so hasProperty is needed to tell
    // a null member from a dropped one.
    EXPECT_TRUE (tree.hasProperty ("n"));
    EXPECT_TRUE (tree.getProperty ("n").isVoid());
    // 3000000000 is above 2147483647, the largest 32-bit int.
    EXPECT_TRUE (tree.getProperty ("big").isInt64());
    EXPECT_EQ ((juce::int64) tree.getProperty ("big"), 3000000000LL);

    // The largest int64 still parses, and long fractions and exponents are not integer digits.
    const auto edge = parsed (R"({"max":9223372036854775807,"f":0.12345678901234567890123,"e":1.5e300,"z":2e-0000000000999999999,"m":- 7})");
    EXPECT_EQ ((juce::int64) edge.getProperty ("max"), std::numeric_limits<juce::int64>::max());
    EXPECT_NEAR ((double) edge.getProperty ("f"), 0.123456789, 1e-9);
    // The leading zeros do not make the exponent too long. The value, 2e-999999999, is too small
    // for a double and comes out as 0.
    EXPECT_EQ ((double) edge.getProperty ("z"), 0.0);
    EXPECT_EQ ((int) edge.getProperty ("m"), -7);
}

TEST (JsonToJuceReader, TextThatIsNotAnObjectOrArrayLeavesTheTreeUntouched)
{
    // An integer part longer than int64 holds, an exponent longer than an int holds, or a minus sign before
    // anything but a digit counts as damage.
    for (const auto* text : { "", "   ", "<html><body>Error</body></html>", "123", "\"text\"", "{\"a\":",
                              "{\"id\":9223372036854775808}", "[123456789012345678901234567890]", "{\"x\":-99999999999999999999.5}",
                              "{\"x\":0e2000543000548}", "[1.5E-12345678901]",
                              "{\"x\":-.66666005167760026666666}", "[- x]" })
    {
        // The tree starts with a property of its own, so a reader that cleared it, or added
        // members before it met the damage, would be caught.
        juce::ValueTree tree ("response");
        tree.setProperty ("kept", "yes", nullptr);
        JsonToJuceReader reader;
        EXPECT_FALSE (reader.parse (text, tree)) << text;
        EXPECT_EQ (tree.getNumProperties(), 1) << text;
        EXPECT_EQ (tree.getProperty ("kept").toString(), "yes") << text;
        EXPECT_EQ (tree.getNumChildren(), 0) << text;
    }
}

TEST (JsonToJuceReader, DeepNestingIsRefusedWithoutRecursing)
{
    juce::ValueTree tree ("response");
    JsonToJuceReader reader;
    // A parser that called itself for each of the 100000 brackets could run out of stack before
    // refusing. The limit is on depth and not on balance: 65 matched levels are refused, 64 are
    // accepted.
    EXPECT_FALSE (reader.parse (juce::String::repeatedString ("[", 100000), tree));
    EXPECT_FALSE (reader.parse (juce::String::repeatedString ("[", 65) + juce::String::repeatedString ("]", 65), tree));
    EXPECT_TRUE (reader.parse (juce::String::repeatedString ("[", 64) + juce::String::repeatedString ("]", 64), tree));
    // brackets inside strings do not count
    EXPECT_TRUE (reader.parse ("{\"s\":\"" + juce::String::repeatedString ("[", 100) + "\"}", tree));
}

TEST (JsonToJuceReader, MembersWithEmptyNamesAreSkipped)
{
    // One empty name holds a number, which would become a property, and the other an object, which
    // would become a child, so both counts are checked.
    const auto tree = parsed (R"({"":1,"a":2,"":{"x":1}})");
    EXPECT_EQ (tree.getNumProperties(), 1);
    EXPECT_EQ (tree.getNumChildren(), 0);
}

TEST (JsonToJuceReader, RunConvertsOnItsOwnThreadUnderTheLock)
{
    juce::CriticalSection lock;
    juce::ValueTree tree ("response");
    JsonToJuceReader reader;
    // The thread works from these fields, so they are set before it starts. targetTree shares its
    // node with tree, which is why the result can be read through tree once the thread has ended.
    reader.treeLock = &lock;
    reader.targetTree = tree;
    reader.json = juce::JSON::parse (R"({"a":1})");
    reader.startThread();
    ASSERT_TRUE (reader.waitForThreadToExit (5000));
    EXPECT_EQ ((int) tree.getProperty ("a"), 1);
    EXPECT_EQ (reader.getThreadName(), "json reader thread");
}
