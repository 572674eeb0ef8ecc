/*
 * Exercises the shared object behind MySharedData: its lifetime, the user record, the settings
 * sections and the bar length in samples. Tests get it through getInstance, change it, and read
 * the files in the settings folder back to see what reached the disk. Releasing the last handle
 * destroys the object, which writes its sections, and the next getInstance builds a new one from
 * the files. The user record is saved only after settingsReady is set, so tests that expect a user
 * file set it first. Change messages and calls from another thread arrive through the message
 * loop, so those tests pump it before they check.
 */
#include "SharedDataTestSupport.h"

#include "framework/SafeValueTreeReader.h"
#include "framework/ValueTreeFile.h"
#include "modulation/AutoMod.h"

#include <thread>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace my_shared_data_test
{

using ql::test::pumpMessages;
using ql::test::SharedDataTest;

namespace
{
juce::File userFile()
{
    return settingsFolder().getChildFile ("user");
}

// Stores a record with nothing but an email, as a later object would find it on disk. A failing
// ASSERT here leaves only this helper; the calling test is marked as failed but runs on.
void writeUserFile (const juce::String& email)
{
    juce::ValueTree record ("userData");
    record.setProperty ("email", email, nullptr);
    ASSERT_TRUE (writeValueTreeFile (userFile(), record));
}

// Counts deliveries, not sends: a ChangeBroadcaster posts its message and merges those still
// pending, so the count is meaningful only after the message loop has run.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// Reports whatever tempo and time signature the test puts into info, in place of a real host.
struct FakeHost : juce::AudioPlayHead
{
    PositionInfo info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }
};
} // namespace

TEST_F (SharedDataTest, OneObjectWhileHeldAndANewOneThatRereadsTheUserFile)
{
    auto first = MySharedData::getInstance();
    auto second = MySharedData::getInstance();
    EXPECT_EQ (first, second);
    // No user file exists yet, so the placeholder stands in for the email.
    EXPECT_EQ (first->getUserEmail(), MySharedData::getPlaceholderEmail());

    // Both handles have to go, as either one alone would keep the object alive and the user file
    // would not be read again.
    first.reset();
    second.reset();
    EXPECT_EQ (MySharedData::getInstanceIfAlive(), nullptr);

    // Written while no object exists, so the email seen next can only have come from the file.
    writeUserFile ("later@example.com");
    auto rebuilt = MySharedData::getInstance();
    EXPECT_EQ (rebuilt->getUserEmail(), "later@example.com");
}

TEST_F (SharedDataTest, OldHandlesOnTheUserRecordHearTheRebuiltObject)
{
    // The object lives only for this statement, but the ValueTree handle keeps the record's data
    // alive after it.
    auto handle = MySharedData::getInstance()->getUserData();
    writeUserFile ("handle@example.com");

    auto rebuilt = MySharedData::getInstance();
    EXPECT_EQ (handle["email"].toString(), "handle@example.com");
    // Comparing two ValueTrees asks whether they refer to the same data, not whether the contents
    // match. The rebuilt object must therefore load into the existing record, or old handles would
    // go stale.
    EXPECT_EQ (handle, rebuilt->getUserData());
}

TEST_F (SharedDataTest, RebuildingTwentyTimesRereadsTheFilesEachTime)
{
    for (int i = 0; i < 20; ++i)
    {
        writeUserFile ("user" + juce::String (i) + "@example.com");
        // The only handle, released at the end of each round, so every pass builds an object and
        // destroys it again.
        auto shared = MySharedData::getInstance();
        EXPECT_EQ (shared->getUserEmail(), "user" + juce::String (i) + "@example.com");
        // Reads what the previous round's object wrote when it was destroyed: round 3 finds 2. In
        // round 0 the property is missing and converts to 0.
        EXPECT_EQ ((int)shared->getSettings ("Quillon")["round"], i == 0 ? 0 : i - 1);
        shared->changeSettings ("Quillon", [i] (juce::ValueTree& section) { section.setProperty ("round", i, nullptr); });
    }
}

TEST_F (SharedDataTest, SelectingTheSameModulatorAgainSendsNothing)
{
    auto shared = MySharedData::getInstance();
    ChangeCounter counter;
    shared->addChangeListener (&counter);

    AutoMod::Ptr modulator (new AutoMod());
    shared->setSelectedMod (modulator.get());
    pumpMessages();
    // One message for the first selection. After the same modulator is selected again the count
    // has to stay at 1.
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (shared->getSelectedMod(), modulator.get());

    shared->setSelectedMod (modulator.get());
    pumpMessages();
    EXPECT_EQ (counter.count, 1);

    // The counter is destroyed before the shared object, so it must be taken off the listener list
    // first.
    shared->removeChangeListener (&counter);
}

//==============================================================================
TEST_F (SharedDataTest, UserRecordIsWrittenOnlyOnceSettingsAreReady)
{
    auto shared = MySharedData::getInstance();

    juce::ValueTree early ("response");
    early.setProperty ("id", 7, nullptr);
    // Before settingsReady is set the record may change in memory, but nothing may reach the disk.
    shared->setUserData (early);
    EXPECT_FALSE (userFile().exists());

    shared->settingsReady = true;
    juce::ValueTree reply ("response");
    reply.setProperty ("id", 7, nullptr);
    reply.setProperty ("email", "a@b.c", nullptr);
    reply.setProperty ("name", "A", nullptr);
    reply.setProperty ("user_name", "a", nullptr);
    shared->setUserData (reply);

    const auto stored = SafeValueTreeReader::readFromFile (userFile());
    ASSERT_TRUE (stored.hasType ("userData"));
    // Four properties from the reply plus the working directory, which the object adds itself. The
    // reply's own type "response" is not kept; the record stays "userData".
    EXPECT_EQ (stored.getNumProperties(), 5);
    EXPECT_EQ ((int)stored["id"], 7);
    EXPECT_EQ (stored["email"].toString(), "a@b.c");
    EXPECT_EQ (stored["name"].toString(), "A");
    EXPECT_EQ (stored["user_name"].toString(), "a");
    EXPECT_EQ (stored["directory"].toString(), shared->directory.getFullPathName());

    EXPECT_EQ (shared->getUserId(), 7);
    EXPECT_TRUE (shared->isLoggedIn());
    EXPECT_EQ (shared->getUserName(), "A");
}

TEST_F (SharedDataTest, RepliesWithChildrenReplaceTheRecordsChildren)
{
    auto shared = MySharedData::getInstance();
    shared->settingsReady = true;

    // Sends two replies with one product each, versions 9.0 and 9.1. Appending would leave two
    // children; replacing leaves only 9.1.
    for (int i = 0; i < 2; ++i)
    {
        juce::ValueTree reply ("response");
        reply.setProperty ("id", 7, nullptr);
        juce::ValueTree product ("product");
        product.setProperty ("version", "9." + juce::String (i), nullptr);
        reply.appendChild (product, nullptr);
        shared->setUserData (reply);
    }

    const auto stored = SafeValueTreeReader::readFromFile (userFile());
    ASSERT_EQ (stored.getNumChildren(), 1);
    EXPECT_EQ (stored.getChild (0).getType().toString(), "product");
    EXPECT_EQ (stored.getChild (0)["version"].toString(), "9.1");
}

TEST_F (SharedDataTest, UserDataFromAWorkerThreadWaitsForTheMessageLoop)
{
    auto shared = MySharedData::getInstance();
    shared->settingsReady = true;

    std::thread worker (
        [&shared]
        {
            juce::ValueTree reply ("response");
            reply.setProperty ("id", 7, nullptr);
            shared->setUserData (reply);
            shared->setBalance (12);
        });
    // Joined before the checks, so both calls have certainly returned and an unchanged record
    // means that they were queued, not that the worker was late.
    worker.join();

    // The id reads -1 as long as no user is known.
    EXPECT_EQ (shared->getUserId(), -1);
    EXPECT_FALSE (userFile().exists());

    pumpMessages();
    EXPECT_EQ (shared->getUserId(), 7);
    // The balance is in the file too, so both calls from the worker took effect in one pump.
    EXPECT_EQ ((int)SafeValueTreeReader::readFromFile (userFile())["balance"], 12);
}

TEST_F (SharedDataTest, LogoutLeavesOnlyTheWorkingFolder)
{
    auto shared = MySharedData::getInstance();
    shared->settingsReady = true;
    juce::ValueTree reply ("response");
    reply.setProperty ("id", 7, nullptr);
    reply.setProperty ("email", "a@b.c", nullptr);
    reply.appendChild (juce::ValueTree ("product"), nullptr);
    shared->setUserData (reply);

    shared->logout();
    const auto stored = SafeValueTreeReader::readFromFile (userFile());
    ASSERT_TRUE (stored.hasType ("userData"));
    // Only the directory survives a logout; id, email and product children are gone from the file
    // as well as from memory.
    EXPECT_EQ (stored.getNumProperties(), 1);
    EXPECT_TRUE (stored.hasProperty ("directory"));
    EXPECT_EQ (stored.getNumChildren(), 0);
    EXPECT_EQ (shared->getUserId(), -1);
    EXPECT_FALSE (shared->isLoggedIn());
    EXPECT_EQ (shared->getUserEmail(), MySharedData::getPlaceholderEmail());
}

TEST_F (SharedDataTest, ChangesInsideTheRecordSaveButNewChildrenDoNot)
{
    auto shared = MySharedData::getInstance();
    shared->settingsReady = true;
    // This handle refers to the shared record itself, so the edits below are changes to the
    // object's own data.
    auto record = shared->getUserData();

    record.appendChild (juce::ValueTree ("product"), nullptr);
    EXPECT_FALSE (userFile().exists());

    // A property change inside a child saves the whole record at once, which also brings the child
    // appended before into the file.
    record.getChild (0).setProperty ("version", "9.40", nullptr);
    EXPECT_EQ (SafeValueTreeReader::readFromFile (userFile()).getChild (0)["version"].toString(), "9.40");
}

TEST_F (SharedDataTest, NamesAndDeveloperAccounts)
{
    auto shared = MySharedData::getInstance();
    auto record = shared->getUserData();
    EXPECT_EQ (shared->getUserName(), "");
    EXPECT_FALSE (shared->isDeveloperAccount());

    // With no name in the record the user name falls back to user_name; when both are present,
    // name wins.
    record.setProperty ("user_name", "a", nullptr);
    EXPECT_EQ (shared->getUserName(), "a");

    shared->setDeveloperAccounts ({"dev@example.com"});
    // The whole address has to match, ignoring case. Text before or after a listed address makes
    // it a different account.
    const std::pair<const char*, bool> cases[] = {
        {"DEV@example.com", true}, {"x+dev@example.com", false}, {"dev@example.com.evil", false}};
    for (const auto& [email, developer] : cases)
    {
        record.setProperty ("email", email, nullptr);
        EXPECT_EQ (shared->isDeveloperAccount(), developer) << email;
    }
}

//==============================================================================
TEST_F (SharedDataTest, SectionsAreSharedReadOnFirstUseAndWrittenAsTrees)
{
    // The file is in place before the section is first asked for. Its name is the section's name
    // with .settings added.
    juce::ValueTree stored ("Quillon");
    stored.setProperty ("width", 800, nullptr);
    ASSERT_TRUE (writeValueTreeFile (settingsFolder().getChildFile ("Quillon.settings"), stored));

    auto shared = MySharedData::getInstance();
    auto section = shared->getSettings ("Quillon");
    // Compares contents, because each call returns its own copy.
    EXPECT_TRUE (section.isEquivalentTo (shared->getSettings ("Quillon")));
    EXPECT_EQ ((int)section["width"], 800);

    // Every holder gets a copy: a change to one is nobody else's, while a change made through the section's
    // writers is everybody's next read.
    section.setProperty ("height", 600, nullptr);
    EXPECT_FALSE (shared->getSettings ("Quillon").hasProperty ("height"));
    shared->changeSettings ("Quillon", [] (juce::ValueTree& kept) { kept.setProperty ("depth", 3, nullptr); });
    EXPECT_EQ ((int)shared->getSettings ("Quillon")["depth"], 3);
    EXPECT_FALSE (section.hasProperty ("depth"));

    // Writes the copy it is handed, so the height that existed only in this caller's tree now
    // reaches the file.
    ASSERT_TRUE (shared->saveSettingsSection ("Quillon", section));
    const auto written = SafeValueTreeReader::readFromFile (settingsFolder().getChildFile ("Quillon.settings"));
    EXPECT_TRUE (written.hasType ("Quillon"));
    EXPECT_EQ ((int)written["height"], 600);
}

// A look at a section that is not kept reads its file again only when the file changed, hands out a copy its
// caller may change freely, and a section kept later is the one every read then sees.
TEST_F (SharedDataTest, ReadsOfAnUnkeptSectionFollowItsFileAndHandOutCopies)
{
    const auto file = settingsFolder().getChildFile ("Quillon.settings");
    const auto store = [&file] (const juce::String& accounts)
    {
        juce::ValueTree stored ("Quillon");
        stored.setProperty ("developerAccounts", accounts, nullptr);
        ASSERT_TRUE (writeValueTreeFile (file, stored));
    };
    auto shared = MySharedData::getInstance();
    // The account check compares this email with the developerAccounts property of the "Quillon"
    // section, which is what makes it a probe for how fresh that section is.
    shared->getUserData().setProperty ("email", "dev@example.com", nullptr);

    store ("dev@example.com");
    EXPECT_TRUE (shared->isDeveloperAccount());
    // Asked again with the file unchanged; the answer must be the same.
    EXPECT_TRUE (shared->isDeveloperAccount());

    auto look = shared->readSettingsSection ("Quillon");
    look.setProperty ("developerAccounts", "", nullptr);
    EXPECT_EQ (shared->readSettingsSection ("Quillon")["developerAccounts"].toString(), "dev@example.com");

    // Rewritten with another length (the file's time can stay within one millisecond).
    store ("someone.else@example.com");
    EXPECT_FALSE (shared->isDeveloperAccount());
    // The property holds a comma-separated list, and one matching entry is enough.
    store ("dev@example.com,x@example.com");
    EXPECT_TRUE (shared->isDeveloperAccount());

    // Changing the section makes the object keep it. From here on the kept tree answers, so the
    // account written back to the file below no longer has an effect.
    shared->changeSettings ("Quillon", [] (juce::ValueTree& kept) { kept.setProperty ("developerAccounts", "", nullptr); });
    EXPECT_FALSE (shared->isDeveloperAccount());
    EXPECT_EQ (shared->readSettingsSection ("Quillon")["developerAccounts"].toString(), "");
    store ("dev@example.com");
    EXPECT_FALSE (shared->isDeveloperAccount());
}

TEST_F (SharedDataTest, DestructionWritesEverySection)
{
    {
        // The only handle, confined to this block, so the object is destroyed and has written both
        // sections before the files are read.
        auto shared = MySharedData::getInstance();
        shared->changeSettings ("Quillon", [] (juce::ValueTree& section) { section.setProperty ("width", 900, nullptr); });
        shared->changeSettings ("Sampler", [] (juce::ValueTree& section) { section.appendChild (juce::ValueTree ("pads"), nullptr); });
    }

    EXPECT_EQ ((int)SafeValueTreeReader::readFromFile (settingsFolder().getChildFile ("Quillon.settings"))["width"],
               900);
    EXPECT_EQ (SafeValueTreeReader::readFromFile (settingsFolder().getChildFile ("Sampler.settings")).getNumChildren(),
               1);
}

TEST_F (SharedDataTest, SamplesPerBarFollowTheDeviceRateAndTheMetre)
{
    struct Case
    {
        double rate, tempo;
        int numerator;
        float internalRate;
        int expected;
    };
    // A bar is rate * 60 / tempo * numerator: 48000 at 90 with 3 beats gives 96000. A numerator of
    // 1 comes out as 2 beats and 32 as 20. Without a device rate the result is 44100 whatever the
    // metre, and the last row shows that the internal rate plays no part.
    const Case cases[] = {
        {44100, 120, 4, 0, 88200}, {44100, 120, 1, 0, 44100}, {44100, 120, 32, 0, 441000},   {48000, 90, 3, 0, 96000},
        {0, 120, 4, 0, 44100},     {0, 77, 7, 0, 44100},      {44100, 120, 4, 88200, 88200},
    };

    auto shared = MySharedData::getInstance();
    for (const auto& c : cases)
    {
        FakeHost host;
        host.info.setBpm (c.tempo);
        host.info.setTimeSignature (juce::AudioPlayHead::TimeSignature{c.numerator, 4});
        shared->playHead.followHost (&host);
        shared->deviceSetup.sampleRate = c.rate;
        shared->sampleRate = c.internalRate;

        EXPECT_EQ (shared->getSamplesPerBar(), c.expected) << c.rate << " " << c.tempo << " " << c.numerator;
    }

    // The internal rate counts when it is set; at 0 the device's rate is used instead.
    shared->deviceSetup.sampleRate = 44100;
    shared->sampleRate = 0;
    EXPECT_FLOAT_EQ (shared->getCurrentSampleRate(), 44100.0f);
    shared->sampleRate = 88200;
    EXPECT_FLOAT_EQ (shared->getCurrentSampleRate(), 88200.0f);
}

TEST_F (SharedDataTest, SamplesPerBarAtAGivenRateLimitTheTempo)
{
    struct Case
    {
        double rate, tempo;
        int numerator;
        int expected;
    };
    // The tempo is held to 20 to 999: 48000 * 60 / 999 * 4 is 11531 after truncation, and at 20 it
    // is 576000. The numerator is limited as in the test above.
    const Case cases[] = {
        {96000, 120, 4, 192000}, {48000, 1.0e6, 4, 11531}, {48000, 0.001, 4, 576000},
        {48000, 90, 3, 96000},   {48000, 120, 32, 480000}, {0, 120, 4, 44100},
    };

    auto shared = MySharedData::getInstance();
    // At this rate 120 BPM in 4/4 would give 88200, so the 44100 expected for rate 0 is a fixed
    // fallback and not the device's bar.
    shared->deviceSetup.sampleRate = 44100;
    for (const auto& c : cases)
    {
        FakeHost host;
        host.info.setBpm (c.tempo);
        host.info.setTimeSignature (juce::AudioPlayHead::TimeSignature{c.numerator, 4});
        shared->playHead.followHost (&host);
        EXPECT_EQ (shared->getSamplesPerBar (c.rate), c.expected) << c.rate << " " << c.tempo << " " << c.numerator;
    }

    // Leaves the play head on an ordinary 120 BPM in 4/4 instead of the last row's 32 beats.
    FakeHost usual;
    usual.info.setBpm (120.0);
    usual.info.setTimeSignature (juce::AudioPlayHead::TimeSignature{4, 4});
    shared->playHead.followHost (&usual);
}
} // namespace my_shared_data_test
