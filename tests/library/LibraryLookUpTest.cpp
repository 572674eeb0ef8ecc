/*
 * Checks how the library finds clips, presets and files, and how it builds its artist menus. A
 * look-up of an unknown clip returns nothing at first and queues a request, whose reply later
 * fills the library. Menu item ids are a first id plus an index into the sorted list, so the same
 * index leads back from a chosen item to its sample or track. The last test checks the natural,
 * case-insensitive comparison on its own.
 */
#include "LibraryTestSupport.h"

using namespace ql::test;

namespace
{
juce::ValueTree clip (int id, const juce::String& artist, const juce::String& title)
{
    juce::ValueTree tree ("response");
    tree.setProperty ("id", id, nullptr);
    tree.setProperty ("artist", artist, nullptr);
    tree.setProperty ("title", title, nullptr);
    return tree;
}

struct MenuEntry
{
    juce::String artist, text;
    int id;
    juce::Colour colour;
};

// Turns the two menu levels into one list in menu order, so that position i can be compared with
// the id offset i. Top-level items without a submenu are skipped.
std::vector<MenuEntry> flatten (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu == nullptr)
            continue;
        for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
            entries.push_back ({ item.text, sub.getItem().text, sub.getItem().itemID, sub.getItem().colour });
    }
    return entries;
}

juce::StringArray subMenuNames (const juce::PopupMenu& menu)
{
    juce::StringArray names;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        names.add (it.getItem().text);
    return names;
}
} // namespace

class LibraryLookUps : public LibraryTest
{
};

TEST_F (LibraryLookUps, ClipInfoAsksTheStoreOnceForAnUnknownClip)
{
    auto library = makeLoadedLibrary();
    service.clear();

    // A negative id can't belong to a clip in the store, so it must be turned down without
    // queueing a request.
    EXPECT_FALSE (library->getClipInfo (-1).isValid());
    EXPECT_EQ (library->api.getNumQueuedRequests(), 0);

    // The connection thread is kept busy, so the clip's request stays queued while it is asked for again.
    service.setFault (StandInService::Fault::delayHeaders, 1, 1500, 500, "clip/get_pack_info/");
    // This pack request is the one that is delayed and keeps the connection busy. The two look-ups
    // after it both need clip 99, and the second must find the request already queued instead of
    // adding another.
    library->getAudioPackById (3);
    EXPECT_FALSE (library->getClipInfo (99).isValid());
    EXPECT_FALSE (library->isClipOwned (99));
    ASSERT_TRUE (pumpUntil ([&] { return requestsTo ("clip/get_audio_info/").size() == 1; }));
    // Waits until the queue is empty and the thread has stopped before counting again; a duplicate
    // sent late would be missed if the test counted as soon as the first request arrived.
    ASSERT_TRUE (pumpUntil ([&] { return library->api.getNumQueuedRequests() == 0 && ! library->api.isThreadRunning(); }));
    const auto sent = requestsTo ("clip/get_audio_info/");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].field ("id"), "99");
    EXPECT_EQ (sent[0].hasField ("owned"), false);

    // The reply lands in the library through the reply handler.
    ASSERT_TRUE (pumpUntil ([&] { return library->getClipInfo (99).isValid(); }));
}

TEST_F (LibraryLookUps, PresetTreesAndPathSearches)
{
    auto library = makeLoadedLibrary();
    // This name leads to the sample category itself and not to a node under "Presets". The
    // comparison is by identity, so a copy would fail.
    EXPECT_EQ (library->getPresetTree ("Sample Player"), category (*library, "Samples"));

    const auto presets = category (*library, "Presets");
    const int before = presets.getNumChildren();
    // Asking for an unknown processor adds an empty node at the end of the category, which is why
    // it is found at the old child count.
    auto fresh = library->getPresetTree ("New Synth");
    EXPECT_EQ (presets.getNumChildren(), before + 1);
    EXPECT_EQ (fresh.getNumChildren(), 0);
    EXPECT_EQ (presets.getChild (before), fresh);

    juce::ValueTree byFile ("response");
    byFile.setProperty ("id", 5, nullptr);
    byFile.setProperty ("audioFile", "/media/clip.wav", nullptr);
    library->addClipInfo (byFile);
    // The path search also matches the "audioFile" property, as this clip has no "path".
    EXPECT_EQ ((int) library->findItemByPath ("/media/clip.wav")["id"], 5);

    // Presets come before samples in the index: of two matches the first depth-first wins.
    juce::ValueTree preset ("preset");
    preset.setProperty ("path", "/same", nullptr);
    fresh.appendChild (preset, nullptr);
    juce::ValueTree sample ("response");
    sample.setProperty ("id", 6, nullptr);
    sample.setProperty ("path", "/same", nullptr);
    library->addClipInfo (sample);
    EXPECT_EQ (library->findItemByPath ("/same"), preset);
    EXPECT_FALSE (library->findItemByPath ("/nowhere").isValid());
    // Two clips were added, so index 1 is the last one and index 2 gives an invalid tree.
    EXPECT_EQ ((int) library->getSample (1)["id"], 6);
    EXPECT_FALSE (library->getSample (2).isValid());
}

// The clips are added in the order X, Y, X, so a menu that grouped neighbours without sorting
// first would show X twice.
TEST_F (LibraryLookUps, ArtistMenusGroupRunsAndColourItems)
{
    auto library = makeLoadedLibrary();
    library->addClipInfo (clip (1, "X", "one"));
    library->addClipInfo (clip (2, "Y", "three"));
    library->addClipInfo (clip (3, "X", "two"));

    const auto entries = flatten (library->getSamplesByArtist (100000, 1000));
    ASSERT_EQ (entries.size(), 3u);
    // Ids run on across the submenus: "one" and "two" under X take 100000 and 100001, and Y
    // continues with 100002.
    const std::vector<std::pair<juce::String, int>> expected{ { "X", 100000 }, { "X", 100001 }, { "Y", 100002 } };
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (entries[i].artist, expected[i].first);
        EXPECT_EQ (entries[i].id, expected[i].second);
        // The hue turns by the item's index over the size of the id range, not over the number of
        // clips: the third item is at 2 / 1000.
        EXPECT_EQ (entries[i].colour, juce::Colours::lightblue.withRotatedHue ((float) i / 1000.0f));
    }
    EXPECT_EQ (subMenuNames (library->getSamplesByArtist (100000, 1000)), juce::StringArray ({ "X", "Y" }));
    // A list longer than its id range is cut at the range's end.
    EXPECT_EQ (flatten (library->getSamplesByArtist (7, 2)).size(), 2u);
    // Item ids map back to the sorted samples.
    EXPECT_EQ (library->getSample (entries[2].id - 100000)["artist"].toString(), "Y");
}

TEST_F (LibraryLookUps, ArtistSortIgnoresCaseButGroupingDoesNot)
{
    auto library = makeLoadedLibrary();
    library->addClipInfo (clip (1, "b", "Loop 10"));
    library->addClipInfo (clip (2, "A", "x"));
    library->addClipInfo (clip (3, "a", "y"));
    library->addClipInfo (clip (4, "b", "Loop 9"));

    // Sorting puts "A" and "a" side by side before "b", but they stay separate submenus because
    // groups compare the exact text. Either of the two may come first.
    const auto menu = library->getSamplesByArtist (100000, 1000);
    const auto names = subMenuNames (menu);
    ASSERT_EQ (names.size(), 3);
    EXPECT_TRUE (names == juce::StringArray ({ "A", "a", "b" }) || names == juce::StringArray ({ "a", "A", "b" }));
    const auto entries = flatten (menu);
    // The first two entries belong to "A" and "a", so the clips of "b" start at index 2.
    // Number-aware sorting puts "Loop 9" before "Loop 10", although plain text order and the order
    // of adding would both do the reverse.
    EXPECT_EQ (entries[2].text, "Loop 9");
    EXPECT_EQ (entries[3].text, "Loop 10");
}

TEST_F (LibraryLookUps, TrackMenuCountsFromItsFirstIdInSeaGreen)
{
    // This just picks an unused name; the folder appears when the file is written into it.
    const auto folder = juce::File::createTempFile ("tracks");
    writeWav (folder.getChildFile ("Crate/long.wav"), 60000);
    auto library = makeLoadedLibrary();
    ASSERT_TRUE (library->addScannedTrack (folder.getChildFile ("Crate/long.wav")).isValid());

    const auto entries = flatten (library->getTracksByArtist (5000, 10));
    ASSERT_EQ (entries.size(), 1u);
    // The track was given no artist, so the menu groups it under the name of the folder that holds
    // the file.
    EXPECT_EQ (entries[0].artist, "Crate");
    EXPECT_EQ (entries[0].id, 5000);
    EXPECT_EQ (library->getTrack (entries[0].id - 5000)["path"].toString(), folder.getChildFile ("Crate/long.wav").getFullPathName());
    EXPECT_EQ (entries[0].colour, juce::Colours::lightseagreen);
    folder.deleteRecursively();
}

TEST (PropertySorting, ComparesNaturallyIgnoringCaseWithASecondKey)
{
    PropertySorter sorter ("artist", "title");
    const auto make = [] (const char* artist, const char* title) {
        juce::ValueTree tree ("Sample");
        tree.setProperty ("artist", artist, nullptr);
        tree.setProperty ("title", title, nullptr);
        return tree;
    };
    // The first key decides when it differs: "a" comes before "B" even though the titles are the
    // other way round.
    EXPECT_LT (sorter.compareElements (make ("a", "z"), make ("B", "a")), 0);
    // The artists are equal without case, so the titles decide, and 9 counts as less than 10.
    EXPECT_LT (sorter.compareElements (make ("X", "Loop 9"), make ("x", "Loop 10")), 0);
    EXPECT_EQ (sorter.compareElements (make ("X", "t"), make ("x", "T")), 0);
    // A tree without the first property compares as equal to the other, as does an invalid tree,
    // instead of sorting before it as an empty text would.
    EXPECT_EQ (sorter.compareElements (juce::ValueTree ("Sample"), make ("b", "b")), 0);
    EXPECT_EQ (sorter.compareElements (make ("b", "b"), {}), 0);
}
