#include "SharedDataTestSupport.h"
#include "web/BrowserLauncher.h"

#include <set>
#include <tuple>

using ql::test::pumpUntil;
using ql::test::SharedDataTest;

namespace
{
using Entry = std::tuple<juce::String, juce::String, juce::String>; // name, file, uniqueId (hex)

// A built-in effect has its own name as its file, and its id is compared in the hexadecimal form
// the file uses: 40 becomes "28".
std::set<Entry> expectedBuiltIns()
{
    const std::pair<const char*, int> table[] = {
        {"Kestro", 2},     {"Multi Band EQ", 5}, {"Compressor", 40}, {"Reverb", 10},
        {"Flanger", 8},    {"Tremolo", 37},      {"Vibrato", 38},    {"BitCrusher", 17},
        {"Chorus", 15},    {"Limiter", 16},      {"Delay", 4},       {"Vantrow", 11},
        {"RingMod", 35},   {"Mulgrave", 18},     {"Gain", 43},       {"Graphic Equalizer", 42},
        {"Tandric EQ", 6}, {"Zorvella", 41},     {"Stutter", 52},    {"Wivelo", 54},
    };
    std::set<Entry> entries;
    for (const auto& [name, id] : table)
        entries.insert ({name, name, juce::String::toHexString (id)});
    return entries;
}

// The entries of "plugins.xml", after checking every fixed attribute of each built-in one.
std::set<Entry> readKnownPluginsFile (int& numElements)
{
    std::set<Entry> entries;
    // Counted apart from the set because a set swallows duplicates: a file listing one effect
    // twice would still give 20 distinct entries, but 21 here.
    numElements = 0;
    // A missing or malformed file parses to null and gives an empty set with a count of 0, so a
    // polling caller simply tries again.
    auto xml = juce::parseXML (MySharedData::getKnownPluginsFile());
    if (xml == nullptr)
        return entries;

    EXPECT_TRUE (xml->hasTagName ("KNOWNPLUGINS"));
    for (auto* e : xml->getChildWithTagNameIterator ("PLUGIN"))
    {
        ++numElements;
        const Entry entry{e->getStringAttribute ("name"), e->getStringAttribute ("file"),
                          e->getStringAttribute ("uniqueId")};
        entries.insert (entry);
        // Entries outside the table, such as a hosted plugin, are counted and returned, but their
        // attributes are not held to the built-in values.
        if (expectedBuiltIns().count (entry) == 0)
            continue;
        EXPECT_EQ (e->getStringAttribute ("format"), "custom");
        EXPECT_EQ (e->getStringAttribute ("category"), "Native");
        EXPECT_EQ (e->getStringAttribute ("manufacturer"), "Pellowick Software");
        // An absent attribute also reads as an empty string, so its presence has to be checked
        // separately from its value.
        EXPECT_TRUE (e->hasAttribute ("version"));
        EXPECT_EQ (e->getStringAttribute ("version"), "");
        // The file leaves out a descriptive name equal to the name; reading falls back to the name.
        EXPECT_EQ (e->getStringAttribute ("descriptiveName", e->getStringAttribute ("name")),
                   e->getStringAttribute ("name"));
        EXPECT_EQ (e->getIntAttribute ("numInputs"), 2);
        EXPECT_EQ (e->getIntAttribute ("numOutputs"), 2);
        EXPECT_FALSE (e->getBoolAttribute ("isInstrument"));
    }
    return entries;
}

bool fileListsBuiltInsOnly()
{
    int count = 0;
    // The left operand must come first: it fills the count that the right one tests.
    return readKnownPluginsFile (count) == expectedBuiltIns() && count == 20;
}
} // namespace

TEST_F (SharedDataTest, FirstStartWritesTheTwentyBuiltInEffects)
{
    auto shared = MySharedData::getInstance();
    ASSERT_TRUE (pumpUntil (fileListsBuiltInsOnly));

    // The poll only says yes or no; reading once more lets a mismatch show the differing entries.
    int count = 0;
    EXPECT_EQ (readKnownPluginsFile (count), expectedBuiltIns());
    EXPECT_EQ (count, 20);
}

TEST_F (SharedDataTest, GarbledPluginFileGivesTheBuiltInsAgain)
{
    // The folder and the broken file are put in place before the instance is obtained, so that it
    // finds them when it loads its list.
    userDataFolder().createDirectory();
    MySharedData::getKnownPluginsFile().replaceWithText ("<KNOWNPLUGINS><PLUGIN name=\"x\" <<< garbage");

    auto shared = MySharedData::getInstance();
    // The list in memory must be whole at once, while the file may follow later.
    EXPECT_EQ (shared->knownPlugins.getNumTypes(), 20);
    EXPECT_TRUE (pumpUntil (fileListsBuiltInsOnly));
}

TEST_F (SharedDataTest, BuiltInEffectListDropsHostedPlugins)
{
    auto shared = MySharedData::getInstance();

    juce::PluginDescription hosted;
    hosted.name = hosted.descriptiveName = "Hosted Delay";
    hosted.fileOrIdentifier = "/usr/lib/vst3/HostedDelay.vst3";
    hosted.pluginFormatName = "VST3";
    hosted.uniqueId = 0x1234;
    shared->knownPlugins.addType (hosted);
    // Waiting for 21 entries (20 built-in and one hosted) proves the addition reached the file, so
    // the final poll cannot be satisfied by the file as it was before.
    ASSERT_TRUE (pumpUntil (
        []
        {
            int count = 0;
            readKnownPluginsFile (count);
            return count == 21;
        }));

    // Called for its side effect, the returned list being ignored: the hosted entry leaves the
    // shared list and, later, the file.
    shared->getBuiltInEffectList();
    EXPECT_EQ (shared->knownPlugins.getNumTypes(), 20);
    EXPECT_TRUE (pumpUntil (fileListsBuiltInsOnly));
}

TEST_F (SharedDataTest, FindersSplitEffectsFromInstruments)
{
    auto shared = MySharedData::getInstance();

    const auto effects = shared->findPluginDescription();
    std::set<Entry> found;
    for (const auto& d : effects)
        found.insert ({d.name, d.fileOrIdentifier, juce::String::toHexString (d.uniqueId)});

    // The size is checked beside the set because duplicates would vanish in the set.
    EXPECT_EQ (effects.size(), 20);
    EXPECT_EQ (found, expectedBuiltIns());
    EXPECT_TRUE (shared->findPluginDescriptionById().isEmpty());
}

TEST_F (SharedDataTest, PluginCommandsDescribeThemselves)
{
    auto shared = MySharedData::getInstance();

    juce::Array<juce::CommandID> ids;
    shared->getAllCommands (ids);
    EXPECT_EQ (ids, (juce::Array<juce::CommandID>{204, 208}));
    EXPECT_EQ (shared->getNextCommandTarget(), nullptr);

    struct Expected
    {
        juce::CommandID id;
        const char* shortName;
        const char* description;
    };
    for (const auto& expected :
         {Expected{204, "Manage Plugins", "Manage the plugin list"}, Expected{208, "Download Plugins", ""}})
    {
        juce::ApplicationCommandInfo info (expected.id);
        shared->getCommandInfo (expected.id, info);
        EXPECT_EQ (info.shortName, expected.shortName);
        EXPECT_EQ (info.description, expected.description);
        EXPECT_EQ (info.categoryName, "General");
    }

    // The shared command manager routes them to the object.
    EXPECT_NE (shared->getCommandManager().getCommandForID (204), nullptr);
    EXPECT_EQ (shared->getCommandManager().getFirstCommandTarget (204), shared.get());
}

TEST_F (SharedDataTest, DownloadPluginsOpensTheProductsPageThroughTheBrowserLauncher)
{
    auto shared = MySharedData::getInstance();
    juce::StringArray opened;
    // The replacement holds a reference to the local list, so it must be taken out again before
    // this test returns.
    setBrowserSpawnForTesting ([&opened] (const juce::String& address) {
        opened.add (address);
        return true;
    });
    // A void value removes the property instead of storing an empty one, which lets the test leave
    // the section without a page at the end.
    const auto setPage = [&shared] (const juce::var& page)
    {
        shared->changeSettings (MySharedData::getProgramSectionName(), [&page] (juce::ValueTree& section)
                                {
                                    if (page.isVoid())
                                        section.removeProperty ("productsPage", nullptr);
                                    else
                                        section.setProperty ("productsPage", page, nullptr);
                                });
    };
    const juce::ApplicationCommandTarget::InvocationInfo download (208);

    struct Case
    {
        const char* page;
        bool opened;
    };
    // Of these addresses only the https one reaches the launcher; an empty page, other schemes and
    // plain http open nothing.
    for (const auto& c : { Case { "", false }, Case { "file:///etc/passwd", false }, Case { "javascript:alert(1)", false },
                           Case { "http://example.org/products", false }, Case { "https://example.org/products/", true } })
    {
        SCOPED_TRACE (c.page);
        opened.clear();
        setPage (c.page);
        // True in each case, so the result tells that the command was handled, not that a page was
        // opened.
        EXPECT_TRUE (shared->perform (download));
        EXPECT_EQ (opened.size(), c.opened ? 1 : 0);
        if (c.opened)
            EXPECT_EQ (opened[0], juce::String (c.page));
    }
    setPage ({});
    setBrowserSpawnForTesting ({});
}
