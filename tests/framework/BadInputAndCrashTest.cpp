/*
 * Checks that damaged or misleading input does no harm and that a real crash leaves a usable log.
 * Damaged streams go first straight to SafeValueTreeReader and then, as settings files, through
 * the start-up of MySharedData. Files must therefore be in place before getInstance is called, as
 * that is when they are read, archives are unpacked and the updates folder is emptied. The crash
 * test lets a forked child die and has the parent parse the log, using readelf and addr2line as
 * independent witnesses.
 */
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

// Mixes text, an integer, a fraction, a list and a child, so that a round trip covers several
// value types and the nesting.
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
    // The root type is used only by the two crafted streams; the truncated one keeps the type of
    // richTree.
    std::vector<std::pair<const char*, juce::MemoryBlock>> streams;

    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    juce::Random random (1234);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    streams.emplace_back ("random bytes", noise);

    auto tree = richTree();
    auto whole = streamOf (tree);
    streams.emplace_back ("truncated", juce::MemoryBlock (whole.getData(), whole.getSize() / 2));

    // A stream holds the type, a property count with the properties, then a child count with the
    // children. Position 0 puts 2^30, or 1073741824, in the property count; position 1 writes zero
    // properties first and puts it in the child count. One tiny entry "x" follows and the data
    // ends, so the count promises far more than there is.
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
    // Each round opens a node with no properties and one child, and none is ever completed. A
    // reader that recursed without a limit would need 100000 nested calls and could run out of
    // stack.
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
    // Writes the names as raw bytes with their terminating zero, because going through a JUCE
    // string could change the very encoding under test.
    const auto rawStream = [] (const char* type, const char* propertyName, const juce::var& value, bool withChild)
    {
        juce::MemoryOutputStream out;
        out.write (type, std::strlen (type) + 1);
        out.writeCompressedInt (1);
        out.write (propertyName, std::strlen (propertyName) + 1);
        value.writeToStream (out);
        out.writeCompressedInt (withChild ? 1 : 0);
        // The child follows the property's value, so a reader that loses its place at the value
        // will not find it.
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
        // The check alone and the full read must agree in refusing the stream.
        EXPECT_FALSE (SafeValueTreeReader::isWellFormed (data.getData(), data.getSize())) << name;
        EXPECT_FALSE (SafeValueTreeReader::readFromData (data.getData(), data.getSize()).isValid()) << name;
    }

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    // In the last case the number sits two lists deep, and still the whole property goes, not just
    // the inner element.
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
        // The child proves that the reader skipped exactly the dropped value and went on at the
        // right byte.
        EXPECT_EQ (tree.getNumChildren(), 1) << name;
        EXPECT_TRUE (tree.toXmlString().isNotEmpty());
    }

    // The same layout with a finite number keeps its property, so it is the value and not its type
    // that decides.
    const auto kept = rawStream ("t", "p", 0.5, false);
    EXPECT_EQ ((double) SafeValueTreeReader::readFromData (kept.getData(), kept.getSize()).getProperty ("p"), 0.5);
}

TEST_F (SharedDataTest, DamagedUserAndSectionFilesCountAsMissing)
{
    for (const auto& [name, damaged] : damagedStreams ("Quillon"))
    {
        settingsFolder().createDirectory();
        // The same bytes serve as both files, so each kind of damage meets the user data and the
        // section in one start.
        settingsFolder().getChildFile ("user").replaceWithData (damaged.getData(), damaged.getSize());
        settingsFolder().getChildFile ("Quillon.settings").replaceWithData (damaged.getData(), damaged.getSize());

        // No clock here: a reader that trusted the crafted counts would allocate gigabytes or loop for minutes,
        // which the sanitizer's allocation limit or the test run's time-out reports.
        {
            // The inner scope ends the instance before the folder is deleted, so that each kind of
            // damage gets a fresh start.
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
        // Such a name works as a section in memory; only writing it to disk is refused, since
        // "../x" would end up beside the settings folder and "a/b" in a folder below it.
        shared->changeSettings ("../x", [] (juce::ValueTree& kept) { kept.setProperty ("a", 1, nullptr); });
        const auto section = shared->getSettings ("../x");
        EXPECT_EQ ((int)section["a"], 1);
        EXPECT_FALSE (shared->saveSettingsSection ("../x", section));
        EXPECT_FALSE (shared->saveSettingsSection ("a/b", section));
    }
    // Looked at only after the instance is gone, so that a write made on its way out would be
    // noticed too.
    EXPECT_FALSE (userDataFolder().getChildFile ("x.settings").exists());
    EXPECT_FALSE (settingsFolder().getChildFile ("a").exists());
}

TEST_F (SharedDataTest, StartupUnpacksArchivesSafelyAndEmptiesUpdates)
{
    userDataFolder().createDirectory();
    const auto archive = userDataFolder().getChildFile ("content.zip");
    {
        // The link must exist until writeToStream has run, because the builder reads added files
        // only then. The outer block also closes the archive before start-up opens it.
        juce::TemporaryFile linkFile;
        // The temporary name has to be free before a symbolic link can be created under it.
        linkFile.getFile().deleteFile();
        ASSERT_TRUE (juce::File ("/etc/passwd").createSymbolicLink (linkFile.getFile(), true));

        juce::ZipFile::Builder builder;
        // The stream copies its text and the builder takes ownership of the stream. Level 0 stores
        // the entry uncompressed.
        const auto add = [&builder] (const char* path, const char* text)
        { builder.addEntry (new juce::MemoryInputStream (text, std::strlen (text), true), 0, path, juce::Time()); };
        add ("good.txt", "good");
        add ("sub/also.txt", "also");
        // Unpacked literally, this path would land in the parent of the user data folder, which is
        // where the test looks for it below.
        add ("../evil.txt", "evil");
        builder.addFile (linkFile.getFile(), 0, "link");

        juce::FileOutputStream out (archive);
        ASSERT_TRUE (builder.writeToStream (out, nullptr));
    }
    const auto corrupt = userDataFolder().getChildFile ("corrupt.zip");
    // It begins like a zip file but has no directory of entries, so opening it must fail without
    // stopping the start.
    corrupt.replaceWithText ("PK\x03\x04 not really a zip");

    updatesFolder().createDirectory();
    updatesFolder().getChildFile ("Quillon-9.41.bin").replaceWithText ("x");
    // The count of files below includes hidden ones, so this name has to be gone as well.
    updatesFolder().getChildFile (".partial").replaceWithText ("x");
    updatesFolder().getChildFile ("keep").createDirectory();

    // Start-up does the unpacking and emptying, so everything above has to be on disk by now.
    auto shared = MySharedData::getInstance();

    EXPECT_EQ (userDataFolder().getChildFile ("good.txt").loadFileAsString(), "good");
    EXPECT_EQ (userDataFolder().getChildFile ("sub/also.txt").loadFileAsString(), "also");
    EXPECT_FALSE (userDataFolder().getParentDirectory().getChildFile ("evil.txt").exists());
    EXPECT_FALSE (userDataFolder().getChildFile ("link").exists());
    // Asked separately, because exists follows a link and would also say no for one whose target
    // is missing.
    EXPECT_FALSE (userDataFolder().getChildFile ("link").isSymbolicLink());
    // Archives stay where they are, whether they could be unpacked or not.
    EXPECT_TRUE (archive.existsAsFile());
    EXPECT_TRUE (corrupt.existsAsFile());
    EXPECT_EQ (updatesFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_TRUE (updatesFolder().getChildFile ("keep").isDirectory());
}

namespace
{
// A frame of a crash log: "<n>: <module> + 0x<hex>", then " (<symbol> + 0x<hex>)" when a symbol covers it, or
// "<n>: 0x<hex>" outside any module; hex in lower case, the module without colon or space. The frame number and
// the module's name and offset are given back.
bool parseCrashLogFrame (const juce::String& line, int& number, juce::String& module, juce::uint64& offset)
{
    // For "3: prog + 0x1a (main + 0x4)" the results are number 3, module "prog" and offset 26. A
    // line without digits before the colon is refused.
    const auto colon = line.indexOf (": ");
    if (colon <= 0 || !line.substring (0, colon).containsOnly ("0123456789"))
        return false;
    number = line.substring (0, colon).getIntValue();

    auto rest = line.substring (colon + 2);
    const auto isHex = [] (const juce::String& t) { return t.isNotEmpty() && t.containsOnly ("0123456789abcdef"); };
    if (rest.startsWith ("0x"))
    {
        // There is no module to measure from, so the module is emptied and offset keeps the
        // caller's value.
        module = {};
        return isHex (rest.substring (2));
    }

    const auto plus = rest.indexOf (" + 0x");
    if (plus <= 0)
        return false;
    module = rest.substring (0, plus);
    if (module.containsAnyOf (": \t\r\n"))
        return false;
    // The separator " + 0x" is five characters long: in "prog + 0x1a" it starts at 4, and the hex
    // digits at 9.
    rest = rest.substring (plus + 5);
    const auto space = rest.indexOfChar (' ');
    const auto hex = space < 0 ? rest : rest.substring (0, space);
    if (!isHex (hex))
        return false;
    offset = (juce::uint64) hex.getHexValue64();
    // No symbol covers the frame, which is a complete and valid line.
    if (space < 0)
        return true;

    const auto symbol = rest.substring (space + 1);
    // A position above 1 demands at least one character of symbol name after the opening bracket.
    const auto symbolPlus = symbol.lastIndexOf (" + 0x");
    return symbol.startsWithChar ('(') && symbol.endsWithChar (')') && symbolPlus > 1
           && !symbol.substring (1, symbolPlus).containsAnyOf (" \t\r\n")
           && isHex (symbol.substring (symbolPlus + 5, symbol.length() - 1));
}

// Gives an empty string when the command cannot be started. The output is read to its end before
// waiting, since a child with a full pipe would otherwise block and not finish.
juce::String outputOf (const juce::StringArray& command)
{
    juce::ChildProcess child;
    if (!child.start (command))
        return {};
    const auto out = child.readAllProcessOutput();
    child.waitForProcessToFinish (-1);
    return out;
}

// Code of the test program that no dynamic symbol covers (a release build's own code is all like this). The
// call is not the function's last act, so that its frame stays on the stack.
[[gnu::noinline]] void crashInUnexportedCode()
{
    raise (SIGABRT);
    static volatile int after = 0;
    after = after + 1;
}
} // namespace

TEST_F (SharedDataTest, CrashLogWritesEveryFrameWithItsModuleOffsetAndTheBuildId)
{
    // The fast style forks and runs the statement at once in the child, which so inherits the
    // instance created next. It has to exist before the crash for the log to be written.
    GTEST_FLAG_SET (death_test_style, "fast");
    auto shared = MySharedData::getInstance();
    const auto log = userDataFolder().getChildFile ("crashLog");
    // Whatever log is found afterwards must come from this crash.
    log.deleteFile();

    // After the log is written the process must still die of the original signal, not exit
    // normally.
    EXPECT_EXIT (crashInUnexportedCode(), ::testing::KilledBySignal (SIGABRT), "");

    ASSERT_TRUE (log.existsAsFile());
    const auto text = log.loadFileAsString();
    // No white space at either end, so the last line has no line ending; the loop below leaves it
    // out when it checks for the carriage return.
    EXPECT_EQ (text, text.trim());
    EXPECT_FALSE (text.contains ("\n\n"));

    juce::StringArray lines;
    lines.addTokens (text, "\n", "");
    ASSERT_GT (lines.size(), 2);
    // One line for the build id and at most 128 frames.
    EXPECT_LE (lines.size(), 129);
    for (int i = 0; i < lines.size() - 1; ++i)
    {
        EXPECT_TRUE (lines[i].endsWithChar ('\r')) << lines[i];
        lines.set (i, lines[i].dropLastCharacters (1));
    }

    // First the build: the program's own build id, as the file's note gives it.
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto notes = outputOf ({ "readelf", "-n", program.getFullPathName() });
    const auto buildId = notes.fromFirstOccurrenceOf ("Build ID: ", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    ASSERT_TRUE (buildId.isNotEmpty()) << notes;
    EXPECT_EQ (lines[0], "build-id: " + buildId + " " + program.getFileName());

    // Then every frame, numbered from 0 without a gap, each with its module and offset.
    juce::String crashingFrame;
    for (int i = 1; i < lines.size(); ++i)
    {
        int number = -1;
        juce::String module;
        juce::uint64 offset = 0;
        ASSERT_TRUE (parseCrashLogFrame (lines[i], number, module, offset)) << lines[i];
        EXPECT_EQ (number, i - 1) << lines[i];
        // The program's frames resolve, with this build, to their functions: the one that crashed among them.
        if (module == program.getFileName() && crashingFrame.isEmpty())
        {
            // A frame above the crash holds a return address, which lies after the call and may
            // already belong to the next function. One byte less falls inside the call: 0x1200 is
            // looked up as 0x11ff.
            const auto where = outputOf ({ "addr2line", "-f", "-C", "-e", program.getFullPathName(),
                                           "0x" + juce::String::toHexString ((juce::int64) offset - 1) });
            if (where.contains ("crashInUnexportedCode"))
                crashingFrame = lines[i];
        }
    }
    // Finding the crashing function by offset alone shows that the log can be resolved even where
    // no symbol name was written.
    EXPECT_TRUE (crashingFrame.isNotEmpty()) << text;
}
