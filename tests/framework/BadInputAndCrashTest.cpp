#include "SharedDataTestSupport.h"

#include "framework/SafeValueTreeReader.h"

#include <csignal>
#include <cstring>
#include <limits>

using ql::test::SharedDataTest;

namespace
{
juce::MemoryBlock streamOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::ValueTree richTree()
{
    juce::ValueTree tree ("userData");
    tree.setProperty ("email", "a@b.c", nullptr);
    tree.setProperty ("id", 7, nullptr);
    tree.setProperty ("ratio", 0.25, nullptr);
    tree.setProperty ("list", juce::Array<juce::var>{1, "two", 3.0}, nullptr);
    juce::ValueTree child ("product");
    child.setProperty ("version", "9.40", nullptr);
    tree.appendChild (child, nullptr);
    return tree;
}

// The damaged streams every stored tree must survive.
std::vector<std::pair<const char*, juce::MemoryBlock>> damagedStreams (const char* rootType)
{
    std::vector<std::pair<const char*, juce::MemoryBlock>> streams;

    juce::Random random (1234);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    streams.emplace_back ("random bytes", noise);

    auto tree = richTree();
    auto whole = streamOf (tree);
    streams.emplace_back ("truncated", juce::MemoryBlock (whole.getData(), whole.getSize() / 2));

    const auto craft = [rootType] (juce::uint8 countPosition)
    {
        juce::MemoryOutputStream out;
        out.writeString (rootType);
        if (countPosition == 0)
        {
            out.writeCompressedInt (1 << 30); // properties
        }
        else
        {
            out.writeCompressedInt (0);
            out.writeCompressedInt (1 << 30); // children
        }
        out.writeString ("x");
        out.writeCompressedInt (0);
        return out.getMemoryBlock();
    };
    streams.emplace_back ("2^30 children", craft (1));
    streams.emplace_back ("2^30 properties", craft (0));
    return streams;
}
} // namespace

TEST (SafeValueTreeReader, ReadsWhatJuceWritesAndRefusesDamage)
{
    const auto tree = richTree();
    const auto data = streamOf (tree);
    EXPECT_TRUE (SafeValueTreeReader::readFromData (data.getData(), data.getSize()).isEquivalentTo (tree));

    for (const auto& [name, damaged] : damagedStreams ("userData"))
        EXPECT_FALSE (SafeValueTreeReader::readFromData (damaged.getData(), damaged.getSize()).isValid()) << name;

    // Nesting far deeper than any stored tree.
    juce::MemoryOutputStream deep;
    for (int i = 0; i < 100000; ++i)
    {
        deep.writeString ("n");
        deep.writeCompressedInt (0);
        deep.writeCompressedInt (1);
    }
    EXPECT_FALSE (SafeValueTreeReader::readFromData (deep.getData(), deep.getDataSize()).isValid());
}

// Names that JUCE decodes to something other than their bytes (an over-long encoding of NUL reads as an empty
// name, which JUCE skips without reading its value) are damage; non-finite numbers are dropped, because
// JUCE's text conversion of them is undefined.
TEST (SafeValueTreeReader, RefusesNamesThatDecodeDifferentlyAndDropsNonFiniteNumbers)
{
    const auto rawStream = [] (const char* type, const char* propertyName, const juce::var& value, bool withChild)
    {
        juce::MemoryOutputStream out;
        out.write (type, std::strlen (type) + 1);
        out.writeCompressedInt (1);
        out.write (propertyName, std::strlen (propertyName) + 1);
        value.writeToStream (out);
        out.writeCompressedInt (withChild ? 1 : 0);
        if (withChild)
        {
            out.write ("c", 2);
            out.writeCompressedInt (0);
            out.writeCompressedInt (0);
        }
        return out.getMemoryBlock();
    };

    const std::pair<const char*, juce::MemoryBlock> refused[] = {
        { "over-long NUL as a property name", rawStream ("t", "\xc0\x80", 1, true) },
        { "over-long NUL as the type", rawStream ("\xc0\x80", "p", 1, false) },
        { "over-long letter as the type", rawStream ("\xc1\xa1", "p", 1, false) },
    };
    for (const auto& [name, data] : refused)
    {
        EXPECT_FALSE (SafeValueTreeReader::isWellFormed (data.getData(), data.getSize())) << name;
        EXPECT_FALSE (SafeValueTreeReader::readFromData (data.getData(), data.getSize()).isValid()) << name;
    }

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const std::pair<const char*, juce::var> dropped[] = {
        { "NaN", nan },
        { "infinity", -inf },
        { "NaN inside a list", juce::Array<juce::var> { 1, juce::Array<juce::var> { nan } } },
    };
    for (const auto& [name, value] : dropped)
    {
        const auto data = rawStream ("t", "p", value, true);
        const auto tree = SafeValueTreeReader::readFromData (data.getData(), data.getSize());
        ASSERT_TRUE (tree.isValid()) << name;
        EXPECT_FALSE (tree.hasProperty ("p")) << name;
        EXPECT_EQ (tree.getNumChildren(), 1) << name;
        EXPECT_TRUE (tree.toXmlString().isNotEmpty());
    }

    const auto kept = rawStream ("t", "p", 0.5, false);
    EXPECT_EQ ((double) SafeValueTreeReader::readFromData (kept.getData(), kept.getSize()).getProperty ("p"), 0.5);
}

TEST_F (SharedDataTest, DamagedUserAndSectionFilesCountAsMissing)
{
    for (const auto& [name, damaged] : damagedStreams ("Quillon"))
    {
        settingsFolder().createDirectory();
        settingsFolder().getChildFile ("user").replaceWithData (damaged.getData(), damaged.getSize());
        settingsFolder().getChildFile ("Quillon.settings").replaceWithData (damaged.getData(), damaged.getSize());

        // No clock here: a reader that trusted the crafted counts would allocate gigabytes or loop for minutes,
        // which the sanitizer's allocation limit or the test run's time-out reports.
        {
            auto shared = MySharedData::getInstance();
            EXPECT_EQ (shared->getUserData().getNumProperties(), 0) << name;
            EXPECT_EQ (shared->getUserData().getNumChildren(), 0) << name;
            const auto section = shared->getSettings ("Quillon");
            EXPECT_EQ (section.getNumProperties() + section.getNumChildren(), 0) << name;
        }
        userDataFolder().deleteRecursively();
    }
}

TEST_F (SharedDataTest, SectionNamesCannotLeaveTheSettingsFolder)
{
    {
        auto shared = MySharedData::getInstance();
        auto section = shared->getSettings ("../x");
        section.setProperty ("a", 1, nullptr);
        EXPECT_FALSE (shared->saveSettingsSection ("../x", section));
        EXPECT_FALSE (shared->saveSettingsSection ("a/b", section));
    }
    EXPECT_FALSE (userDataFolder().getChildFile ("x.settings").exists());
    EXPECT_FALSE (settingsFolder().getChildFile ("a").exists());
}

TEST_F (SharedDataTest, StartupUnpacksArchivesSafelyAndEmptiesUpdates)
{
    userDataFolder().createDirectory();
    const auto archive = userDataFolder().getChildFile ("content.zip");
    {
        juce::TemporaryFile linkFile;
        linkFile.getFile().deleteFile();
        ASSERT_TRUE (juce::File ("/etc/passwd").createSymbolicLink (linkFile.getFile(), true));

        juce::ZipFile::Builder builder;
        const auto add = [&builder] (const char* path, const char* text)
        { builder.addEntry (new juce::MemoryInputStream (text, std::strlen (text), true), 0, path, juce::Time()); };
        add ("good.txt", "good");
        add ("sub/also.txt", "also");
        add ("../evil.txt", "evil");
        builder.addFile (linkFile.getFile(), 0, "link");

        juce::FileOutputStream out (archive);
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }
    const auto corrupt = userDataFolder().getChildFile ("corrupt.zip");
    corrupt.replaceWithText ("PK\x03\x04 not really a zip");

    updatesFolder().createDirectory();
    updatesFolder().getChildFile ("Quillon-9.41.bin").replaceWithText ("x");
    updatesFolder().getChildFile (".partial").replaceWithText ("x");
    updatesFolder().getChildFile ("keep").createDirectory();

    auto shared = MySharedData::getInstance();

    EXPECT_EQ (userDataFolder().getChildFile ("good.txt").loadFileAsString(), "good");
    EXPECT_EQ (userDataFolder().getChildFile ("sub/also.txt").loadFileAsString(), "also");
    EXPECT_FALSE (userDataFolder().getParentDirectory().getChildFile ("evil.txt").exists());
    EXPECT_FALSE (userDataFolder().getChildFile ("link").exists());
    EXPECT_FALSE (userDataFolder().getChildFile ("link").isSymbolicLink());
    EXPECT_TRUE (archive.existsAsFile());
    EXPECT_TRUE (corrupt.existsAsFile());
    EXPECT_EQ (updatesFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_TRUE (updatesFolder().getChildFile ("keep").isDirectory());
}

namespace
{
// "<n>: [<module>: ]<symbol> + 0x<lower-case hex>", where the module holds no colon and the symbol no space.
bool isCrashLogFrame (const juce::String& line)
{
    const auto colon = line.indexOf (": ");
    if (colon <= 0 || !line.substring (0, colon).containsOnly ("0123456789"))
        return false;

    const auto plus = line.lastIndexOf (" + 0x");
    if (plus <= colon)
        return false;

    const auto hex = line.substring (plus + 5);
    if (hex.isEmpty() || !hex.containsOnly ("0123456789abcdef"))
        return false;

    auto symbol = line.substring (colon + 2, plus);
    if (const auto moduleEnd = symbol.indexOf (": "); moduleEnd >= 0 && symbol.containsAnyOf (" \t"))
    {
        const auto module = symbol.substring (0, moduleEnd);
        if (module.isEmpty() || module.containsAnyOf (":\r\n"))
            return false;
        symbol = symbol.substring (moduleEnd + 2);
    }
    return symbol.isNotEmpty() && !symbol.containsAnyOf (" \t\r\n");
}
} // namespace

TEST_F (SharedDataTest, CrashLogIsWrittenAndTheCrashGoesOn)
{
    GTEST_FLAG_SET (death_test_style, "fast");
    auto shared = MySharedData::getInstance();
    const auto log = userDataFolder().getChildFile ("crashLog");
    log.deleteFile();

    EXPECT_EXIT (raise (SIGABRT), ::testing::KilledBySignal (SIGABRT), "");

    ASSERT_TRUE (log.existsAsFile());
    const auto text = log.loadFileAsString();
    EXPECT_EQ (text, text.trim());
    EXPECT_FALSE (text.contains ("\n\n"));

    juce::StringArray lines;
    lines.addTokens (text, "\n", "");
    EXPECT_GT (lines.size(), 0);
    EXPECT_LE (lines.size(), 128);

    for (int i = 0; i < lines.size(); ++i)
    {
        auto line = lines[i];
        if (i < lines.size() - 1)
        {
            EXPECT_TRUE (line.endsWithChar ('\r')) << line;
            line = line.dropLastCharacters (1);
        }
        EXPECT_TRUE (isCrashLogFrame (line)) << line;
    }
}
