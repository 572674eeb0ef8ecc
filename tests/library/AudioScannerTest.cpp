/*
 * Scans real folders of generated audio and checks which files become samples or tracks, what
 * properties they get, what a rescan leaves alone, and that links, pipes and junk cannot keep a
 * scan from ending. Each test writes its files, starts a scan through the library or the deck, and
 * pumps until the library is no longer scanning; only then are entries and the scan report read.
 * The last test also stops the scanner thread in a hook, uses the library from two other threads
 * meanwhile, and then lets the scan go on.
 */
#include "LibraryTestSupport.h"

#include "framework/MySharedData.h"
#include "app/QuillonProcessor.h"
#include "deck/Turntable.h"

#include <sys/stat.h>
#include <thread>

using namespace ql::test;

namespace
{
// Holds the scanner at the files it is about to look at until released; records the thread it ran on.
struct ScanGate
{
    // The scanner signals the first event and waits for the second. It writes threadName before
    // signalling, so the test may read the name once its wait on reached has succeeded.
    juce::WaitableEvent reached, release;
    std::atomic<bool> holding{ true };
    juce::String threadName;

    void install()
    {
        // The hook keeps a pointer to this gate, so the gate has to live as long as a scan can
        // call it.
        LibraryManager::beforeScanningFile = [this] (const juce::File&) {
            if (! holding)
                return;
            if (auto* thread = juce::Thread::getCurrentThread())
                threadName = thread->getThreadName();
            reached.signal();
            // Waits without a time limit, so the scan goes on only after open() has been called.
            // Later files then pass straight through, because holding is false.
            release.wait (-1);
            holding = false;
        };
    }

    void open()
    {
        // Cleared before the signal, so a scanner that arrives later does not stop at all. One
        // already past the check still gets through, as the event stays signalled until a wait
        // takes it.
        holding = false;
        release.signal();
    }
};

// An entry without a path yields an empty string, so comparing lists also reveals entries that did
// not come from a file.
juce::StringArray pathsIn (const juce::ValueTree& category)
{
    juce::StringArray paths;
    for (const auto& entry : category)
        paths.add (entry.getProperty ("path").toString());
    return paths;
}
} // namespace

class AudioScanning : public LibraryTest
{
protected:
    void scanWithScanFolders (LibraryManager& library, const juce::Array<juce::File>& folders)
    {
        juce::FileSearchPath path;
        for (const auto& folder : folders)
            path.add (folder);
        library.setScanFolders (path);
        // A failed assertion returns from this helper only; the calling test continues with its
        // own checks.
        ASSERT_TRUE (pumpUntil ([&] { return ! library.isScanning(); }));
    }

    // This only picks an unused name. The folder appears with the first file written into it.
    juce::File root = juce::File::createTempFile ("scan");

    void TearDown() override
    {
        LibraryTest::TearDown();
        root.deleteRecursively();
    }
};

TEST_F (AudioScanning, SortsSkipsAndNamesFilesByTheRules)
{
    // Lengths are in milliseconds. 60000 becomes a track of 60.0 seconds, while 59990 stays a
    // sample, which pins the border between the two.
    writeWav (root.getChildFile ("long.wav"), 60000);
    writeWav (root.getChildFile ("edge.wav"), 59990);
    // The lower-case "_p" file is skipped and the upper-case one kept, so the rule minds case. The
    // pair needs a file system that does too.
    writeWav (root.getChildFile ("kick_p.wav"), 100);
    writeWav (root.getChildFile ("kick_P.wav"), 100);
    // Skipped because it lies directly in this folder; the file one level further down is kept.
    writeWav (root.getChildFile ("Ulmsted/x.wav"), 100);
    writeWav (root.getChildFile ("Ulmsted/sub/y.wav"), 100);
    writeWav (root.getChildFile ("Beats#2/Kick#1.wav"), 1000);

    auto library = makeLoadedLibrary();
    scanWithScanFolders (*library, { root });

    const auto samples = category (*library, "Samples");
    const auto tracks = category (*library, "Tracks");
    EXPECT_EQ (pathsIn (tracks), juce::StringArray (root.getChildFile ("long.wav").getFullPathName()));
    auto samplePaths = pathsIn (samples);
    // Both lists are sorted because the order in which the scan finds files is not part of what is
    // tested.
    samplePaths.sort (false);
    juce::StringArray expected;
    for (const auto* name : { "Beats#2/Kick#1.wav", "Ulmsted/sub/y.wav", "edge.wav", "kick_P.wav" })
        expected.add (root.getChildFile (name).getFullPathName());
    expected.sort (false);
    EXPECT_EQ (samplePaths, expected);

    const auto kick = samples.getChildWithProperty ("path", root.getChildFile ("Beats#2/Kick#1.wav").getFullPathName());
    EXPECT_EQ (kick.getType().toString(), "Sample");
    // Title and filename lose the "#", while name keeps it. The artist is the name of the folder
    // holding the file, unchanged.
    EXPECT_EQ (kick["title"].toString(), "Kick1");
    EXPECT_EQ (kick["filename"].toString(), "Kick1");
    EXPECT_EQ (kick["name"].toString(), "Kick#1");
    EXPECT_EQ (kick["artist"].toString(), "Beats#2");
    EXPECT_EQ (kick["source"].toString(), kick["path"].toString());
    EXPECT_EQ (kick["originalFile"].toString(), kick["path"].toString());
    EXPECT_DOUBLE_EQ ((double) kick["length"], 1.0);
    EXPECT_DOUBLE_EQ ((double) kick["duration"], 1.0);

    const auto track = tracks.getChild (0);
    EXPECT_EQ (track.getType().toString(), "Track");
    EXPECT_EQ (track["title"].toString(), "long");
    EXPECT_EQ (track["artist"].toString(), root.getFileName());
    EXPECT_DOUBLE_EQ ((double) track["length"], 60.0);

    const auto report = library->getLastScanReport();
    ASSERT_TRUE (report.has_value());
    // Seven files were written: four samples, one track and two skipped by rule. Skipped files do
    // not count as unreadable.
    EXPECT_EQ (report->samplesAdded, 4);
    EXPECT_EQ (report->tracksAdded, 1);
    EXPECT_EQ (report->filesUnreadable, 0);
}

TEST_F (AudioScanning, RescanKeepsOneEntryAndEditedPropertiesAndOverlapsCountOnce)
{
    writeWav (root.getChildFile ("a.wav"), 1000);
    writeWav (root.getChildFile ("Sub/b.wav"), 1000);

    auto library = makeLoadedLibrary();
    // Sub is reached twice, through root and as a folder of its own, yet b.wav must give one
    // entry: 2 in all, not 3.
    scanWithScanFolders (*library, { root, root.getChildFile ("Sub") });
    ASSERT_EQ (category (*library, "Samples").getNumChildren(), 2);

    auto a = library->findItemByPath (root.getChildFile ("a.wav").getFullPathName());
    ASSERT_TRUE (a.isValid());
    {
        // The tree is shared with the scanner thread, so edits are made under the library's lock.
        const juce::ScopedLock lock (library->libraryLock);
        a.setProperty ("length", 42.0, nullptr);
    }

    // The folder is already known, so this scans the same files again. The file really lasts 1.0
    // second, so a length of 42.0 afterwards proves that the entry was not filled in anew.
    library->addScanFolder (root);
    ASSERT_TRUE (pumpUntil ([&] { return ! library->isScanning(); }));
    EXPECT_EQ (category (*library, "Samples").getNumChildren(), 2);
    EXPECT_DOUBLE_EQ ((double) library->findItemByPath (root.getChildFile ("a.wav").getFullPathName())["length"], 42.0);
    EXPECT_EQ (library->getLastScanReport()->samplesAdded, 0);
}

// The deck hands a dropped folder to the library; here the library is reached through the processor's shared
// data, as the deck reaches it.
TEST_F (AudioScanning, HostileTreeEndsCountsAndNeverBlocksOtherThreads)
{
    const auto R = root;
    const auto outside = juce::File::createTempFile ("outside");
    writeWav (R.getChildFile ("a.wav"), 1000);
    writeWav (R.getChildFile ("long.wav"), 60000);
    writeWav (R.getChildFile ("edge.wav"), 59990);
    writeWav (R.getChildFile ("kick_p.wav"), 100);
    writeWav (R.getChildFile ("kick_P.wav"), 100);
    writeWav (R.getChildFile ("Ulmsted/x.wav"), 100);
    writeWav (R.getChildFile ("Ulmsted/sub/y.wav"), 100);
    writeWav (R.getChildFile ("Beats#2/Kick#1.wav"), 1000);
    // A folder with an audio file's name: it has to be entered, not opened as a file.
    writeWav (R.getChildFile ("dir.wav/c.wav"), 100);
    writeWav (R.getChildFile ("B/b.wav"), 100);
    writeWav (outside.getChildFile ("o.wav"), 100);
    R.getChildFile ("notes.txt").replaceWithText ("not audio");
    juce::MemoryBlock noise (3000);
    // The fixed seed gives the same noise in every run.
    juce::Random (3).fillBitsRandomly (noise.getData(), noise.getSize());
    R.getChildFile ("noise.wav").replaceWithData (noise.getData(), noise.getSize());
    R.getChildFile ("empty.aif").create();
    // Opening a pipe that nobody writes to blocks the reader, so a scanner that tried it would
    // never finish.
    ASSERT_EQ (mkfifo (R.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);
    R.getChildFile ("A").createDirectory();
    const auto link = [] (const juce::File& at, const juce::String& target) {
        ASSERT_EQ (symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0) << at.getFullPathName();
    };
    link (R.getChildFile ("gone.wav"), R.getChildFile ("nothing.wav").getFullPathName());
    // Leads back to the root, so following it would never end. The next two links form a cycle
    // between A and B, with targets relative to the folder each link lies in.
    link (R.getChildFile ("loop"), R.getFullPathName());
    link (R.getChildFile ("A/l1"), "../B");
    link (R.getChildFile ("B/l2"), "../A");
    // This link leaves the tree and is followed, but the one inside it leads back to the root and
    // must not be.
    link (R.getChildFile ("ext"), outside.getFullPathName());
    link (outside.getChildFile ("back"), R.getFullPathName());

    QuillonProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    auto* library = processor.getSharedData()->getLibraryManager();
    // Start-up loading and scanning have to be over before the gate goes in, or the gate could
    // catch a scan other than the one under test.
    ASSERT_TRUE (pumpUntil ([&] { return library->isLoaded() && ! library->isScanning(); }));

    ScanGate gate;
    gate.install();
    processor.getDeck().addScanFolder (R.getFullPathName()); // a folder dropped on the deck
    ASSERT_TRUE (gate.reached.wait (30000));
    EXPECT_EQ (gate.threadName, "Audio Scanner");

    // While the scanner is held, every other user of the library goes on.
    EXPECT_TRUE (library->getPresetTree ("Quillon").isValid());
    EXPECT_FALSE (library->findPreset ("Quillon", "None").isValid());
    // There is no result to check here: the call only has to return. If the held scanner kept the
    // lock, the test would hang at this point.
    library->getSamplesByArtist (100000, 1000);
    processor.findPresetsOfPack();
    // A thread of its own, as a lock already held by the calling thread would not stop that same
    // thread.
    std::thread webThread ([&] {
        juce::ValueTree clip ("response");
        clip.setProperty ("id", 5, nullptr);
        library->addClipInfo (clip);
    });
    webThread.join();
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
    gate.open();

    ASSERT_TRUE (pumpUntil ([&] { return ! library->isScanning(); }));
    const auto report = library->getLastScanReport();
    ASSERT_TRUE (report.has_value());
    // The eight are a, edge, kick_P, Ulmsted/sub/y, Kick#1, dir.wav/c, B/b and ext/o.
    EXPECT_EQ (report->samplesAdded, 8);
    EXPECT_EQ (report->tracksAdded, 1);
    // These are the noise, the empty file, the pipe and the link to a missing file. The text file
    // is not counted, as its extension is not an audio one.
    EXPECT_EQ (report->filesUnreadable, 4);
    // These are loop, l1, l2 and back.
    EXPECT_EQ (report->linksNotFollowed, 4);

    juce::StringArray scanned;
    {
        const juce::ScopedLock lock (library->libraryLock);
        for (const auto* name : { "Samples", "Tracks" })
            for (const auto& entry : category (*library, name))
                if (entry.hasProperty ("path"))
                    scanned.add (entry["path"].toString());
    }
    for (const auto& path : scanned)
        EXPECT_TRUE (juce::File (path).isAChildOf (R)) << path;
    // The entry keeps the path through the link, not the real place of the file, which is why it
    // also passes as a child of the root.
    EXPECT_TRUE (scanned.contains (R.getChildFile ("ext/o.wav").getFullPathName()));
    // Eight samples and one track. The list keeps duplicates, so a file entered twice would raise
    // the count.
    EXPECT_EQ (scanned.size(), 9);

    processor.releaseResources();
    // TearDown removes only the root, so this folder is deleted here. Deleting does not follow the
    // link back into the root.
    outside.deleteRecursively();
}
