/*
 * Checks that the chosen audio device survives a restart and that start-up copes without a usable
 * saved choice. Each test registers fake devices with the shared data's device manager and then
 * calls initAudioDevice, whose result tells whether a saved state was restored, not whether a
 * device was opened. The choice travels as XML text in the audioDevice property of the "Quillon"
 * section, in memory and on disk.
 */
#include "SharedDataTestSupport.h"

#include "framework/SafeValueTreeReader.h"
#include "support/FakeAudioDevice.h"

using ql::test::pumpUntil;
using ql::test::SharedDataTest;

namespace
{
// Has to run before initAudioDevice, which can only open devices the manager already knows.
juce::AudioDeviceManager& addFakeDevices (MySharedData& shared, juce::StringArray names = {"Dev A", "Dev B"})
{
    auto& manager = *shared.getAudioDeviceManager();
    manager.addAudioDeviceType (std::make_unique<ql::test::FakeAudioDeviceType> (std::move (names), false));
    return manager;
}

juce::File programSectionFile()
{
    return settingsFolder().getChildFile ("Quillon.settings");
}

// Chooses "Dev B" explicitly, which creates the state to store.
void chooseSecondDevice (juce::AudioDeviceManager& manager)
{
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = setup.inputDeviceName = "Dev B";
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
}
} // namespace

TEST_F (SharedDataTest, DefaultDeviceWithoutSavedState)
{
    auto shared = MySharedData::getInstance();
    auto& manager = addFakeDevices (*shared);

    EXPECT_FALSE (shared->settingsReady);
    // False is the normal answer here: nothing was saved, yet the first device is opened and
    // settingsReady is set.
    EXPECT_FALSE (shared->initAudioDevice (2, 2));
    EXPECT_TRUE (shared->settingsReady);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "Dev A");
}

TEST_F (SharedDataTest, ChosenDeviceIsStoredAndRestored)
{
    {
        auto shared = MySharedData::getInstance();
        auto& manager = addFakeDevices (*shared);
        EXPECT_FALSE (shared->initAudioDevice (2, 2));
        chooseSecondDevice (manager);

        // The change reaches the file some time after the choice, so the test pumps until the
        // property can be read back.
        ASSERT_TRUE (pumpUntil (
            [] { return SafeValueTreeReader::readFromFile (programSectionFile()).hasProperty ("audioDevice"); }));
        const auto stored = SafeValueTreeReader::readFromFile (programSectionFile());
        EXPECT_TRUE (stored.hasType ("Quillon"));
        auto xml = juce::parseXML (stored["audioDevice"].toString());
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("DEVICESETUP"));
        EXPECT_EQ (shared->getSettings ("Quillon")["audioDevice"], stored["audioDevice"]);
    }

    // The first instance's scope has ended, so "Dev B" can only come from the saved section; the
    // default would be "Dev A".
    auto rebuilt = MySharedData::getInstance();
    auto& manager = addFakeDevices (*rebuilt);
    EXPECT_TRUE (rebuilt->initAudioDevice (2, 2));
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "Dev B");
}

TEST_F (SharedDataTest, UnreadableDeviceStateOpensTheDefault)
{
    auto shared = MySharedData::getInstance();
    // The property exists but does not parse, which must count the same as no saved state.
    shared->changeSettings ("Quillon", [&] (juce::ValueTree& section) { section.setProperty ("audioDevice", "not xml", nullptr); });
    auto& manager = addFakeDevices (*shared);

    EXPECT_FALSE (shared->initAudioDevice (2, 2));
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "Dev A");
}

TEST_F (SharedDataTest, NoDeviceAtAllIsNotACrash)
{
    auto shared = MySharedData::getInstance();
    auto& manager = addFakeDevices (*shared, {});

    EXPECT_FALSE (shared->initAudioDevice (2, 2));
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (shared->settingsReady);
}
