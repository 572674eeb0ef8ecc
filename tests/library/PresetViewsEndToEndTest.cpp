// Saving and browsing from the instrument's own window: the top bar's save button opens the save panel, whose
// "save" writes and uploads the preset; its browse button opens the browser, whose search box searches the
// library and the stand-in web service.
#include "ColumnsTestSupport.h"
#include "../ui/PeerPressSupport.h"

#include "ui/Screen.h"
#include "framework/MidiParam.h"
#include "app/QuillonProcessor.h"
#include "library/PresetBrowserLayout.h"
#include "library/PresetSavePanel.h"
#include "library/SearchLayout.h"
#include "sampler/PadsContainer.h"
#include "sampler/SamplePlayer.h"
#include "sampler/SamplerPad.h"
#include "support/AudioFixtures.h"
#include "ui/AP_Layout.h"
#include "ui/SettingsWindow.h"
#include "ui/StyleSheet.h"

#include <optional>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

using namespace ql::test;

namespace
{
// Searches depth first, starting with root itself, and returns the first match in child order, or
// null. The pointer belongs to the component tree and is valid no longer than the component it
// names.
template <typename T> T* findIn (juce::Component& root)
{
    if (auto* found = dynamic_cast<T*> (&root))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findIn<T> (*child))
            return found;
    return nullptr;
}

// The content of the open settings window of that title, or null.
template <typename T> T* openWindowContent (const juce::String& title, Screen** screenOut = nullptr)
{
    // Goes from each top-level desktop component to its Screen, then the SettingsWindow inside,
    // then the content. Title and content type must both match, so a window with the right title
    // but other content is passed over. The result is owned by its window; that is why the tests
    // call this again to learn whether the window has closed.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
            if (auto* window = dynamic_cast<SettingsWindow*> (screen->getContent()); window != nullptr && window->getTitle() == title)
                if (auto* content = dynamic_cast<T*> (window->getContent()))
                {
                    // Written on a match alone, so a caller's pointer keeps its starting value
                    // when no window is found and should begin as null.
                    if (screenOut != nullptr)
                        *screenOut = screen;
                    return content;
                }
    return nullptr;
}

// Sends the text key by key, as a user would. Because everything is selected first, the first key
// replaces the old content, such as the placeholder "name"; an empty text sends no key and leaves
// the content as it was.
void typeKeys (juce::TextEditor& editor, const juce::String& text)
{
    editor.grabKeyboardFocus();
    editor.selectAll();
    for (auto c : text)
        editor.keyPressed (juce::KeyPress (c, juce::ModifierKeys(), c));
}

// Lists a preset file of the user's "User" pack in the library as the preset folder walk lists it: with its pack
// and its file. A record naming neither a file nor a store id is tidied away by the processor's library pass,
// which may run at any time after start-up.
void listInLibrary (LibraryManager& library, const juce::String& name, const juce::File& file)
{
    juce::ValueTree preset ("preset");
    preset.setProperty ("name", name, nullptr);
    preset.setProperty ("pack", "User", nullptr);
    preset.setProperty ("path", file.getFullPathName(), nullptr);
    // The record is finished before the lock is taken, so the lock covers just the look-up of the
    // tree and the append, which the library's own pass must not interrupt.
    const juce::ScopedLock lock (library.libraryLock);
    library.getPresetTree ("Quillon").appendChild (preset, nullptr);
}

// Returns the first parameter whose name, read up to 100 characters, equals the given one. Null
// means either that there is no such parameter or that it is not a MidiParam, so the callers
// assert on it.
MidiParam* findParam (juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return dynamic_cast<MidiParam*> (param);
    return nullptr;
}

class PresetViewsEndToEnd : public WebProcessorTest
{
protected:
    void SetUp() override
    {
        WebProcessorTest::SetUp();
        // JUCE keeps a plain pointer to the default look-and-feel, not a copy. It is set before
        // the editor is built, so the components start with it, and TearDown takes it back while
        // sheet still exists.
        juce::LookAndFeel::setDefaultLookAndFeel (&sheet);
        signIn (101, "u@x.org");
        startInstrument();
    }

    // The instrument with its window, as the program starts it.
    void startInstrument()
    {
        // JUCE's AudioProcessor constructor reads this setting to fill in its wrapperType, so it
        // has to be in place before createPluginFilter runs. It is put back right afterwards so
        // that a processor made later does not count as standalone too.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor.reset (static_cast<QuillonProcessor*> (createPluginFilter()));
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->setAsMasterProcessor (true);
        processor->setRateAndBufferSizeDetails (44100.0, 512);
        processor->prepareToPlay (44100.0, 512);
        // Lets the start-up work finish before the editor is made. The result is not checked, so
        // running out of time here does not fail the test by itself.
        pumpUntil ([this] { return ! processor->isBusy(); });
        // These flags live in the shared state, not in the editor, and are set by hand before the
        // editor exists. They outlast the instrument, so TearDown clears them.
        shared->editorVisible = true;
        shared->editorHasPainted = true;
        editor.reset (processor->createEditor());
        // Gives the editor a native window of its own. Without one, JUCE reports its children as
        // not showing, and the tests wait for isShowing and give text fields the keyboard focus.
        editor->addToDesktop (0);
        editor->setVisible (true);
        // Null if the editor holds no such component; the tests that use the top bar assert on it
        // first.
        topBar = findIn<AP_Layout> (*editor);
        pumpMessages (100);
    }

    // The editor goes before the processor, because an AudioProcessorEditor refers to its
    // processor until it is destroyed. Calling this after a test has already reset both is fine,
    // as the null check and reset allow for it. topBar still points into the deleted editor
    // afterwards, so it must not be used until startInstrument has set it again.
    void stopInstrument()
    {
        if (editor != nullptr)
            editor->removeFromDesktop();
        editor.reset();
        processor.reset();
        // Runs what the two destructors posted to the message loop before the caller goes on to
        // change the shared state.
        pumpMessages (100);
    }

    // Undoes SetUp in reverse: the components go while the style sheet is still the default
    // look-and-feel, and the base class cleans up last.
    void TearDown() override
    {
        stopInstrument();
        shared->editorVisible = false;
        shared->editorHasPainted = false;
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        WebProcessorTest::TearDown();
    }

    // The declaration order matters: members are destroyed in reverse, so the editor goes before
    // the processor and both before the style sheet, even if stopInstrument did not run.
    StyleSheet sheet;
    std::unique_ptr<QuillonProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // Owned by the editor.
    AP_Layout* topBar = nullptr;
};
} // namespace

// Follows one save from the button to the file and the upload. The typed title "deep_house" is
// expected as "Deep House" in the file name as well as in the "name" and "preset_name" fields, so
// the tidying must happen before either is written.
TEST_F (PresetViewsEndToEnd, SavingFromTheTopBar)
{
    ASSERT_NE (topBar, nullptr);
    // "Crossfade" is a setting of this machine, kept out of presets; "Scratch" travels with them.
    auto* crossfade = findParam (*processor, "Crossfade");
    auto* scratch = findParam (*processor, "Scratch");
    ASSERT_NE (crossfade, nullptr);
    ASSERT_NE (scratch, nullptr);
    crossfade->setPlainValue (0.8f);
    scratch->setPlainValue (0.8f);
    pumpMessages (50);
    // With these keys gone the panel has no values to show, so its editors fall back to the words
    // "name", "tags" and "comments" that are checked below.
    processor->changePresetMetadata ([] (juce::ValueTree& meta)
    {
        for (const auto* key : { "name", "preset_name", "tags", "comments" })
            meta.removeProperty (key, nullptr);
    });

    // triggerClick posts the click instead of running the button's callback on the spot, so the
    // panel can appear only once pumpUntil lets the message loop run. The lambda stores the
    // pointer it finds in panel as it polls.
    topBar->getSaveButton().triggerClick();
    PresetSavePanel* panel = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (panel = openWindowContent<PresetSavePanel> ("Save Preset")) != nullptr; }));
    EXPECT_EQ (panel->getTitleEditor().getText(), "name");
    EXPECT_EQ (panel->getTagsEditor().getText(), "tags");
    EXPECT_EQ (panel->getCommentsEditor().getText(), "comments");
    // The pack cannot be chosen here: the box is disabled and shows "User", which is also the
    // folder and the upload field expected below.
    EXPECT_FALSE (panel->getPackBox().isEnabled());
    EXPECT_EQ (panel->getPackBox().getText(), "User");

    typeKeys (panel->getTitleEditor(), "deep_house");
    typeKeys (panel->getTagsEditor(), "a, bb ,  ccc");
    panel->getSaveButton().triggerClick();

    // The path is product, pack, then the tidied title: the underscore of "deep_house" has become
    // a space and both words start with a capital.
    const auto file = presetsFolder().getChildFile ("Quillon/User/Deep House.fx");
    ASSERT_TRUE (pumpUntil ([&] { return file.existsAsFile(); }));
    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    const auto* session = xml->getChildByName ("Quillon");
    ASSERT_NE (session, nullptr);
    const auto* scratchState = session->getChildByName ("Scratch");
    ASSERT_NE (scratchState, nullptr);
    // The value has passed through text and 0.8 has no exact float form, hence a tolerance instead
    // of equality.
    EXPECT_NEAR (scratchState->getDoubleAttribute ("value"), 0.8, 1e-4);

    ASSERT_TRUE (waitForRequestsTo ("presets/upload_preset/", 1));
    const auto uploads = requestsTo ("presets/upload_preset/");
    // The wait above is satisfied by one request or more; this count shows that the save has not
    // sent a second upload by now.
    EXPECT_EQ (uploads.size(), 1u);
    const auto& upload = uploads.front();
    EXPECT_EQ (upload.field ("name"), "Deep House");
    EXPECT_EQ (upload.field ("preset_name"), "Deep House");
    // The typed "a, bb ,  ccc" is expected without its spaces and without "a": surrounding blanks
    // are trimmed, the one-letter tag is dropped, and the remaining two are joined by a bare
    // comma.
    EXPECT_EQ (upload.field ("tags"), "bb,ccc");
    EXPECT_EQ (upload.field ("pack"), "User");
    EXPECT_EQ (upload.field ("product_name"), "Quillon");
    const auto part = std::find_if (upload.parts.begin(), upload.parts.end(), [] (const RecordedPart& p) { return p.name == "preset_file"; });
    ASSERT_NE (part, upload.parts.end());
    // The file is read back raw, because the uploaded part has to equal it byte for byte and not
    // merely hold the same XML.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (part->bytes, bytes);

    EXPECT_TRUE (pumpUntil ([] { return getShownDisplayMessages().contains ("Preset Saved"); }));
    EXPECT_TRUE (pumpUntil ([] { return openWindowContent<PresetSavePanel> ("Save Preset") == nullptr; }));
    // Saving must leave the live settings alone, both the one that goes into the preset and the
    // one that stays with the machine.
    EXPECT_NEAR (crossfade->getPlainValue(), 0.8f, 1e-6f);
    EXPECT_NEAR (scratch->getPlainValue(), 0.8f, 1e-4f);
    settleClient (*processor);
}

// Expects a preset from the local library and an item from the web service to meet in the pack
// "All", then checks that the browser stays idle and that both views go away with their processor.
TEST_F (PresetViewsEndToEnd, BrowsingFromTheTopBarAndClosingWithTheProcessor)
{
    ASSERT_NE (topBar, nullptr);
    auto* library = shared->getLibraryManager();
    ASSERT_NE (library, nullptr);
    pumpUntil ([library] { return library->isLoaded(); });
    const auto saved = processor->savePreset ([] (juce::ValueTree& meta)
    {
        meta.setProperty ("name", "Deep House", nullptr);
        meta.setProperty ("pack", "User", nullptr);
    });
    ASSERT_TRUE (saved.existsAsFile());
    listInLibrary (*library, "Deep House", saved);

    topBar->getBrowseButton().triggerClick();
    PresetBrowserLayout* browser = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (browser = openWindowContent<PresetBrowserLayout> ("Quillon Presets")) != nullptr; }));
    auto* layout = browser->getSearchLayout();
    ASSERT_NE (layout, nullptr);
    EXPECT_EQ (layout->getProcessorName(), "Quillon");
    EXPECT_EQ (layout->getSearchBox().getText(), "search");

    service.clear();
    auto& box = layout->getSearchBox();
    // A JUCE label has no text editor until it is being edited; showEditor creates it, and
    // getCurrentTextEditor would return null before that.
    box.showEditor();
    auto* boxEditor = box.getCurrentTextEditor();
    ASSERT_NE (boxEditor, nullptr);
    typeKeys (*boxEditor, "deep");
    // Return ends the edit and starts the search. The label drops its editor when an edit ends, so
    // boxEditor must not be used after this line.
    boxEditor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

    // The first request of each kind that searches for the typed text (the browser's opening search may still
    // be answered meanwhile).
    const auto firstSearching = [this] (const juce::String& path)
    {
        for (const auto& r : requestsTo (path))
            if (r.field ("search") == "deep")
                return std::optional<RecordedRequest> (r);
        // Both returns name the same type in full, because a lambda's return type is deduced and
        // the two have to agree; std::nullopt would not.
        return std::optional<RecordedRequest>();
    };
    ASSERT_TRUE (pumpUntil ([&] { return firstSearching ("presets/get_presets/") && firstSearching ("presets/search_packs/"); }));
    // Dereferencing without a check relies on the assertion above: a recorded request stays in the
    // list until the service is cleared, so both look-ups still succeed.
    const auto presets = *firstSearching ("presets/get_presets/");
    EXPECT_EQ (presets.field ("product_name"), "Quillon");
    EXPECT_EQ (presets.field ("page"), "1");
    EXPECT_EQ (presets.field ("search"), "deep");
    const auto packs = *firstSearching ("presets/search_packs/");
    EXPECT_EQ (packs.field ("search"), "deep");
    EXPECT_EQ (packs.field ("product_name"), "Quillon");
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                // The lock is taken anew for each poll. Held around the whole
                                // pumpUntil, it would keep the worker threads from adding the very
                                // entries being waited for.
                                const juce::ScopedLock lock (searchResultsLock);
                                const auto all = layout->getResults().getChildWithName ("packs").getChildWithProperty ("name", "All");
                                // The record added by listInLibrary has no id, so "Deep House"
                                // stands for the library and id 77 for the service's reply. While
                                // "packs" or "All" is missing, the look-ups yield invalid trees
                                // and the poll simply reports false.
                                return all.getChildWithName ("presets").getChildWithProperty ("name", "Deep House").isValid()
                                       && all.getChildWithName ("presets").getChildWithProperty ("id", 77).isValid();
                            }));

    // An open browser of the instrument (whose preset list refreshes) does not keep searching: the library
    // passes on only the replies that changed it, so the pack pictures' downloads ask for no pass.
    ASSERT_TRUE (localPassesSettle (*layout));
    const int passes = layout->getLocalPassCount();
    pumpMessages (1000);
    EXPECT_EQ (layout->getLocalPassCount(), passes);

    // Both views close with their processor.
    topBar->getSaveButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return openWindowContent<PresetSavePanel> ("Save Preset") != nullptr; }));
    pumpUntil ([&] { return ! layout->isSearching(); });
    // The browser and the save panel are desktop windows of their own and do not go with the
    // editor. Their closing needs the message loop, so the check below polls for it. TearDown
    // later finds both pointers already null.
    editor->removeFromDesktop();
    editor.reset();
    processor.reset();
    EXPECT_TRUE (pumpUntil ([] { return openWindowContent<PresetSavePanel> ("Save Preset") == nullptr
                                        && openWindowContent<PresetBrowserLayout> ("Quillon Presets") == nullptr; }));
}

TEST_F (PresetViewsEndToEnd, FindingHearingAndLoadingFromTheBrowser)
{
    ASSERT_NE (topBar, nullptr);
    auto* library = shared->getLibraryManager();
    ASSERT_NE (library, nullptr);
    pumpUntil ([library] { return library->isLoaded(); });

    // "Bright" was saved with "Scratch" at 1.0; it is 0.5 now.
    auto* scratch = findParam (*processor, "Scratch");
    ASSERT_NE (scratch, nullptr);
    scratch->setPlainValue (1.0f);
    const auto bright = processor->savePreset ([] (juce::ValueTree& meta)
    {
        meta.setProperty ("name", "Bright", nullptr);
        meta.setProperty ("pack", "User", nullptr);
    });
    ASSERT_TRUE (bright.existsAsFile());
    scratch->setPlainValue (0.5f);
    // After this the instrument no longer carries the name "Bright", and with "Scratch" at 0.5 a
    // later return to 1.0 can be put down to loading the preset.
    processor->changePresetMetadata ([] (juce::ValueTree& meta) { meta.setProperty ("name", "Init", nullptr); });
    listInLibrary (*library, "Bright", bright);

    // The store offers "Kick Drum" with a preview in the stand-in's media folder.
    const auto media = juce::File::createTempFile ("media");
    // createTempFile merely picks a free name; nothing exists at that path until the folder is
    // made here.
    ASSERT_TRUE (media.createDirectory());
    FixtureSpec loud;
    loud.level = 0.8f;
    loud.sampleRate = 44100.0;
    ASSERT_TRUE (writeAudioFixture (media.getChildFile ("kick.wav"), FixtureFormat::wav16, loud));
    service.setMediaFolder (media);
    // Set before the browser opens, so that its opening search already gets this answer. The pack
    // "Beats" becomes the tile awaited below, and the preview link leads to the file just written
    // to the media folder.
    service.setReply ("presets/get_presets/", 200,
                      "{\"presets\":[{\"id\":77,\"name\":\"Kick Drum\",\"preset_name\":\"Kick Drum\",\"product_name\":\"Quillon\","
                      "\"pack\":\"Beats\",\"asset\":{\"preview_link\":\"" + link ("kick.wav") + "\"}}],"
                      "\"pagination\":{\"page\":1,\"pages\":1}}");

    topBar->getBrowseButton().triggerClick();
    PresetBrowserLayout* browser = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (browser = openWindowContent<PresetBrowserLayout> ("Quillon Presets")) != nullptr; }));
    EXPECT_EQ (browser->getWidth(), 550);
    EXPECT_EQ (browser->getHeight(), 600);
    auto* layout = browser->getSearchLayout();
    ASSERT_NE (layout, nullptr);
    // A margin of 10 on every side: 550 - 20 = 530 wide and 600 - 20 = 580 high.
    EXPECT_EQ (layout->getBounds(), juce::Rectangle<int> (10, 10, 530, 580));

    auto& packColumn = layout->getColumns().getPackColumn();
    auto& items = layout->getColumns().getPresetColumn();
    // Looks the tile up by label at every call instead of keeping a pointer, since the columns may
    // replace their children as results arrive. The full ql::test:: name is needed: inside the
    // lambda a bare tileNamed would mean the variable being declared. The same goes for rowNamed.
    const auto tileNamed = [&] (const juce::String& name) { return ql::test::tileNamed (packColumn, name); };
    const auto rowNamed = [&] (const juce::String& name) { return ql::test::rowNamed (items, name); };
    ASSERT_TRUE (pumpUntil ([&] { return tileNamed ("User") != nullptr && tileNamed ("Beats") != nullptr; }, 30000));
    pumpUntil ([&] { return ! layout->isSearching(); });
    pumpMessages (200);

    Pointer pointer;
    pointer.click (*tileNamed ("User"), 20.0f, 20.0f);
    ASSERT_TRUE (pumpUntil ([&] { return rowNamed ("Bright") != nullptr; }));
    // JUCE joins presses that are close in time and place into a double click, which here would
    // load the item and close the window. The pause keeps the next click a single one.
    pointer.pause();
    pointer.click (*rowNamed ("Bright"), 60.0f, 10.0f);
    EXPECT_TRUE (browser->getPropertiesBox().isVisible());
    EXPECT_TRUE (browser->getPropertiesBox().getDescription().startsWith ("Bright"));
    // Selecting a row brings up the properties line, 40 high, at the layout's expense: 580 - 40 =
    // 540. The line starts at 10 + 540 = 550 and ends at 590, which leaves the bottom margin of
    // 10.
    EXPECT_EQ (layout->getBounds(), juce::Rectangle<int> (10, 10, 530, 540));
    EXPECT_EQ (browser->getPropertiesBox().getBounds(), juce::Rectangle<int> (10, 550, 530, 40));

    // The store's item plays its preview through the processor's output.
    const auto renderPeak = [&]
    {
        // Renders 8 blocks of 512 frames, 4096 in all or about 93 ms at 44.1 kHz, and returns the
        // highest level of the left channel. The buffer serves as input and output, so it is
        // cleared before each block; otherwise the last block's sound would be fed back in.
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        for (int block = 0; block < 8; ++block)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            peak = juce::jmax (peak, buffer.getMagnitude (0, 0, 512));
        }
        return peak;
    };
    // Silence before the preview shows that the level measured later comes from the preview and
    // not from the instrument itself.
    EXPECT_LT (renderPeak(), 1.0e-4f);
    pointer.pause();
    pointer.click (*tileNamed ("Beats"), 20.0f, 20.0f);
    ASSERT_TRUE (pumpUntil ([&] { return rowNamed ("Kick Drum") != nullptr; }, 20000));
    auto* kick = rowNamed ("Kick Drum");
    EXPECT_FALSE (kick->isPreviewPlaying());
    pointer.pause();
    // The left end of the row is the preview spot; the clicks at x = 60 select the row instead.
    pointer.click (*kick, 10.0f, 10.0f);
    auto* player = shared->getAudioPlayer();
    ASSERT_TRUE (pumpUntil ([&] { return player->isPlaying(); }, 20000));
    // Each poll renders another 4096 frames itself, so the preview moves on without an audio
    // device. The fixture's level of 0.8 leaves ample room above the limit of 0.05.
    EXPECT_TRUE (pumpUntil ([&] { return renderPeak() > 0.05f; }, 20000));
    player->stop();

    // A double click on "Bright" loads it and closes the window.
    pointer.pause();
    pointer.click (*tileNamed ("User"), 20.0f, 20.0f);
    ASSERT_TRUE (pumpUntil ([&] { return rowNamed ("Bright") != nullptr; }));
    pointer.pause();
    pointer.doubleClick (*rowNamed ("Bright"), 60.0f, 10.0f);
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (scratch->getPlainValue() - 1.0f) < 1e-4f; }));
    EXPECT_TRUE (pumpUntil ([] { return openWindowContent<PresetBrowserLayout> ("Quillon Presets") == nullptr; }));
    settleClient (*processor);
    media.deleteRecursively();
}

// Presets saved from the window are listed by the browser, under "User" and "All", as soon as they are saved and
// again after a restart of the program; a search that finds nothing says so.
TEST_F (PresetViewsEndToEnd, SavedPresetsAreListedInTheBrowserAlsoAfterARestart)
{
    ASSERT_NE (topBar, nullptr);
    // Nobody signed in: the presets stay on this computer.
    settleClient (*processor);
    shared->logout();
    pumpMessages (20);
    ASSERT_FALSE (shared->isLoggedIn());
    // Kept in alphabetical order because the rows are sorted before being compared with this list.
    // The names are also already in tidied form, so each one is its file's name as typed.
    const juce::StringArray names { "Alpha Cut", "Beta Roll", "Gamma Scratch" };
    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        topBar->getSaveButton().triggerClick();
        PresetSavePanel* panel = nullptr;
        ASSERT_TRUE (pumpUntil ([&] { return (panel = openWindowContent<PresetSavePanel> ("Save Preset")) != nullptr; }));
        typeKeys (panel->getTitleEditor(), name);
        panel->getSaveButton().triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return presetsFolder().getChildFile ("Quillon/User/" + name + ".fx").existsAsFile(); }));
        // The old panel must be gone before the next round, or the search by title could return it
        // in place of the new one.
        ASSERT_TRUE (pumpUntil ([] { return openWindowContent<PresetSavePanel> ("Save Preset") == nullptr; }));
    }
    settleClient (*processor);

    // The local library only: what the store offers does not count here.
    const auto browseLocally = [this] (const juce::String& text, const std::function<void (SearchLayout&)>& check)
    {
        // Opens the browser, switches the online search off, types the text if there is one, waits
        // for the search to end, runs the check and closes the window. A failing ASSERT leaves
        // this lambda and not the test, so the code after the call still runs.
        topBar->getBrowseButton().triggerClick();
        PresetBrowserLayout* browser = nullptr;
        Screen* screen = nullptr;
        ASSERT_TRUE (pumpUntil ([&] { return (browser = openWindowContent<PresetBrowserLayout> ("Quillon Presets", &screen)) != nullptr; }));
        // Becomes null if the window goes away by itself, which makes the delete at the end
        // harmless in that case.
        juce::Component::SafePointer<Screen> openScreen (screen);
        auto* layout = browser->getSearchLayout();
        ASSERT_NE (layout, nullptr);
        layout->getOnlineButton().triggerClick();
        // The click toggles the button, so this also relies on the online search being on when a
        // browser opens.
        ASSERT_TRUE (pumpUntil ([&] { return ! layout->getOnlineButton().getToggleState(); }));
        if (text.isNotEmpty())
        {
            auto& box = layout->getSearchBox();
            box.showEditor();
            auto* boxEditor = box.getCurrentTextEditor();
            ASSERT_NE (boxEditor, nullptr);
            typeKeys (*boxEditor, text);
            boxEditor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        }
        // Guards the raw layout pointer: the polls below test alive first, and the short circuit
        // keeps them from touching a layout that has been deleted.
        juce::Component::SafePointer<SearchLayout> alive (layout);
        pumpUntil ([&] { return alive == nullptr || ! layout->isSearching(); }, 30000);
        ASSERT_NE (alive.getComponent(), nullptr);
        check (*layout);
        ASSERT_NE (alive.getComponent(), nullptr) << "the browser closed";
        pumpUntil ([&] { return alive == nullptr || ! layout->isSearching(); });
        delete openScreen.getComponent();
        pumpMessages (50);
    };
    const auto listsTheThree = [&names] (SearchLayout& layout)
    {
        auto& packs = layout.getColumns().getPackColumn();
        auto& rows = layout.getColumns().getPresetColumn();
        const auto tileLabels = [&packs]
        {
            juce::StringArray labels;
            for (int i = 0; i < packs.getNumTiles(); ++i)
                labels.add (packs.getTile (i)->getLabel());
            return labels;
        };
        const auto rowLabels = [&rows]
        {
            juce::StringArray labels;
            for (int i = 0; i < rows.getNumRows(); ++i)
                labels.add (rows.getRow (i)->getLabel());
            // The order of the rows is not what is being checked. Once sorted, the list must equal
            // the three names exactly, so an extra or doubled row fails as well.
            labels.sort (true);
            return labels;
        };
        EXPECT_TRUE (pumpUntil ([&] { return tileLabels().contains ("User") && tileLabels().contains ("All"); }, 30000))
            << tileLabels().joinIntoString (", ");
        EXPECT_TRUE (pumpUntil ([&] { return rowLabels() == names; }, 30000)) << rowLabels().joinIntoString (", ");
        EXPECT_FALSE (layout.getColumns().isShowingNoResults());
    };

    {
        SCOPED_TRACE ("right after saving");
        browseLocally ({}, listsTheThree);
    }
    {
        SCOPED_TRACE ("a search that finds nothing");
        browseLocally ("zzzz", [] (SearchLayout& layout)
        {
            EXPECT_TRUE (pumpUntil ([&] { return layout.getColumns().isShowingNoResults(); }, 30000));
            // Without a match there is no tile at all, not even "All" or "User".
            EXPECT_EQ (layout.getColumns().getPackColumn().getNumTiles(), 0);
        });
    }

    // The program quits and starts again: a new shared state reads the library's files.
    stopInstrument();
    shared.reset();
    // The old shared state has to be really gone. If something still held it, getInstance would
    // hand back the same object with its library in memory, and the check after the restart would
    // prove nothing about the files.
    ASSERT_TRUE (pumpUntil ([] { return MySharedData::getInstanceIfAlive() == nullptr; }));
    shared = MySharedData::getInstance();
    startInstrument();
    ASSERT_NE (topBar, nullptr);
    {
        SCOPED_TRACE ("after a restart");
        browseLocally ({}, listsTheThree);
    }
    settleClient (*processor);
}

TEST_F (PresetViewsEndToEnd, AnEmptyPadBrowsesTheStoresClips)
{
    auto* pads = findIn<PadsContainer> (*editor);
    ASSERT_NE (pads, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return pads->isShowing(); }));
    ASSERT_GE (pads->getNumPads(), 2);
    auto& pad = *pads->getPad (1);
    ASSERT_NE (pad.getPlayer(), nullptr);
    ASSERT_FALSE (pad.getPlayer()->hasAudio());
    auto* library = shared->getLibraryManager();
    ASSERT_NE (library, nullptr);
    pumpUntil ([library] { return library->isLoaded(); });
    settleClient (*processor);
    // Forgets the earlier requests, so that those examined below come from the browser opened by
    // the press.
    service.clear();

    // A press in the empty pad's launch area opens the browser of its player, which searches clips.
    Pointer pointer;
    pointer.click (pad, 0.25f * (float) pad.getWidth(), 0.25f * (float) pad.getHeight());
    PresetBrowserLayout* browser = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (browser = openWindowContent<PresetBrowserLayout> ("Browse Audio")) != nullptr; }));
    auto* layout = browser->getSearchLayout();
    ASSERT_NE (layout, nullptr);
    EXPECT_EQ (layout->getProcessorName(), "Sample Player");
    EXPECT_EQ (layout->getWebClient().currentQuery.kind, 0);

    ASSERT_TRUE (waitForRequestsTo ("audioclip/search_audio/", 1));
    ASSERT_TRUE (waitForRequestsTo ("clip/search_packs/", 1));
    // One snapshot serves both look-ups, because iterators can be compared only within the same
    // vector. The two waits above make sure that both requests are in it, so neither look-up ends
    // at end().
    const auto requests = service.requests();
    const auto firstTo = [&] (const juce::String& path)
    {
        return std::find_if (requests.begin(), requests.end(), [&] (const RecordedRequest& r) { return r.path == path; });
    };
    // The search for clips has to go out before the search for packs.
    EXPECT_LT (firstTo ("audioclip/search_audio/"), firstTo ("clip/search_packs/"));
    EXPECT_EQ (firstTo ("clip/search_packs/")->field ("searchPlatform"), "Sample Player");
    // A browser opened from a pad searches sounds and must not ask the service for presets.
    EXPECT_TRUE (requestsTo ("presets/get_presets/").empty());
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                const juce::ScopedLock lock (searchResultsLock);
                                return layout->getResults().getProperty ("searchtype").toString() == "clips";
                            }));

    pumpUntil ([&] { return ! layout->isSearching(); });
    // Deleting the Screen closes the browser along with it. The pointer is filled in only when the
    // window is found, so nothing is deleted if it has already closed.
    Screen* screen = nullptr;
    if (openWindowContent<PresetBrowserLayout> ("Browse Audio", &screen) != nullptr)
        delete screen;
    pumpMessages (50);
}

// The library's own files reach a player from the window: a Tracks entry of a pad's menu, chosen with the mouse,
// loads its track, and the "Load" of the Browse Audio properties line loads a local sample.
TEST_F (PresetViewsEndToEnd, ATracksEntryAndBrowseAudiosLoadButtonLoadTheirFiles)
{
    auto* pads = findIn<PadsContainer> (*editor);
    ASSERT_NE (pads, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return pads->isShowing(); }));
    ASSERT_GE (pads->getNumPads(), 2);
    auto* library = shared->getLibraryManager();
    ASSERT_NE (library, nullptr);
    pumpUntil ([library] { return library->isLoaded(); });
    settleClient (*processor);

    const auto media = juce::File::createTempFile ("library-files");
    FixtureSpec spec;
    spec.frames = 4800;
    spec.sampleRate = 44100.0;
    // The folder and file names matter: "Night Crate" is the sub-menu and "second" the entry
    // chosen below. The other track shares the crate, so loading the right path shows that the
    // chosen entry counted and not just the crate.
    const auto track = media.getChildFile ("Night Crate/second.wav"), other = media.getChildFile ("Night Crate/first.wav");
    const auto sample = media.getChildFile ("Kicks/e2eLocalKick.wav");
    for (const auto& file : { track, other, sample })
    {
        // Two of the files share a folder; createDirectory also succeeds when the folder is
        // already there.
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (writeAudioFixture (file, FixtureFormat::wav16, spec));
    }
    ASSERT_TRUE (library->addScannedTrack (other).isValid());
    ASSERT_TRUE (library->addScannedTrack (track).isValid());
    ASSERT_TRUE (library->addScannedSample (sample).isValid());

    // Pad 0's menu: Load, Tracks, the crate, its second track.
    auto& pad = *pads->getPad (0);
    auto* player = pad.getPlayer();
    ASSERT_NE (player, nullptr);
    Pointer pointer;
    // Three quarters across and down lies outside the launch area, which the click at one quarter
    // hits; a right press here opens the pad's menu.
    pointer.press (pad, 0.75f * (float) pad.getWidth(), 0.75f * (float) pad.getHeight(), juce::ModifierKeys::rightButtonModifier);
    pointer.release (pad, 0.75f * (float) pad.getWidth(), 0.75f * (float) pad.getHeight());
    ASSERT_TRUE (pumpUntil ([] { return openPopupMenu() != nullptr; }));
    ASSERT_TRUE (openPopupSubMenu ("Load"));
    ASSERT_TRUE (openPopupSubMenu ("Tracks"));
    ASSERT_TRUE (openPopupSubMenu ("Night Crate"));
    // The sub-menu takes clicks a quarter of a second after it opened, as the menu did.
    ASSERT_TRUE (clickPopupMenuItem ("second", juce::Time::getMillisecondCounter()));
    // Loading ends some time after the click, so both conditions are polled: the player is ready,
    // and it holds this track and not another.
    ASSERT_TRUE (pumpUntil ([&] { return player->isReady() && player->getClipPath() == track.getFullPathName(); }, 30000));
    EXPECT_TRUE (pumpUntil ([] { return openPopupMenu() == nullptr; }));
    EXPECT_EQ (openWindowContent<PresetBrowserLayout> ("Browse Audio"), nullptr);

    // The empty pad 1 opens Browse Audio; the sample's row under "User" selected, "Load" loads it and the
    // browser goes.
    auto& emptyPad = *pads->getPad (1);
    auto* emptyPlayer = emptyPad.getPlayer();
    // Loading into pad 0 must have left pad 1 empty, since a press on an empty pad is what opens
    // the browser.
    ASSERT_FALSE (emptyPlayer->hasAudio());
    pointer.pause();
    pointer.click (emptyPad, 0.25f * (float) emptyPad.getWidth(), 0.25f * (float) emptyPad.getHeight());
    PresetBrowserLayout* browser = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (browser = openWindowContent<PresetBrowserLayout> ("Browse Audio")) != nullptr; }));
    auto* layout = browser->getSearchLayout();
    auto& packColumn = layout->getColumns().getPackColumn();
    auto& items = layout->getColumns().getPresetColumn();
    const auto tileNamed = [&] (const juce::String& name) { return ql::test::tileNamed (packColumn, name); };
    const auto rowNamed = [&] (const juce::String& name) { return ql::test::rowNamed (items, name); };
    ASSERT_TRUE (pumpUntil ([&] { return tileNamed ("User") != nullptr; }, 30000));
    pumpUntil ([&] { return ! layout->isSearching(); });
    pointer.pause();
    pointer.click (*tileNamed ("User"), 20.0f, 20.0f);
    ASSERT_TRUE (pumpUntil ([&] { return rowNamed ("e2eLocalKick") != nullptr; }));
    pointer.pause();
    pointer.click (*rowNamed ("e2eLocalKick"), 60.0f, 10.0f);
    auto& load = browser->getPropertiesBox().getLoadButton();
    // The button belongs to the properties line, which comes up with the selected row, so it is
    // clicked only once it is showing.
    ASSERT_TRUE (pumpUntil ([&] { return load.isShowing(); }));
    pointer.pause();
    pointer.click (load, 0.5f * (float) load.getWidth(), 0.5f * (float) load.getHeight());
    ASSERT_TRUE (pumpUntil ([&] { return emptyPlayer->isReady() && emptyPlayer->getClipPath() == sample.getFullPathName(); }, 30000));
    EXPECT_TRUE (pumpUntil ([] { return openWindowContent<PresetBrowserLayout> ("Browse Audio") == nullptr; }));

    // The expectation above does not stop the test when it fails, so a browser that is still open
    // is closed here before the media folder is deleted.
    Screen* screen = nullptr;
    if (openWindowContent<PresetBrowserLayout> ("Browse Audio", &screen) != nullptr)
        delete screen;
    settleClient (*processor);
    media.deleteRecursively();
}

TEST_F (PresetViewsEndToEnd, ABrowserStillOpenAtShutdownIsDeletedOnce)
{
    ASSERT_NE (topBar, nullptr);
    topBar->getBrowseButton().triggerClick();
    PresetBrowserLayout* browser = nullptr;
    Screen* screen = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (browser = openWindowContent<PresetBrowserLayout> ("Quillon Presets", &screen)) != nullptr; }));
    ASSERT_NE (screen, nullptr);

    // Counts how often the watched component announces its own destruction, which JUCE does from
    // the component's destructor. The counter outlives the browser in this test, so its own
    // destructor asks the SafePointer first and removes itself only from a component that still
    // exists.
    struct DeletionCounter : public juce::ComponentListener
    {
        explicit DeletionCounter (juce::Component& c) : watched (&c) { c.addComponentListener (this); }
        ~DeletionCounter() override
        {
            if (auto* c = watched.getComponent())
                c->removeComponentListener (this);
        }
        void componentBeingDeleted (juce::Component&) override { ++deletions; }
        juce::Component::SafePointer<juce::Component> watched;
        int deletions = 0;
    } counter (*browser);
    auto* layout = browser->getSearchLayout();
    ASSERT_NE (layout, nullptr);
    pumpUntil ([&] { return ! layout->isSearching(); });

    // The program ends with the window open: its editor and processor go, and the shut-down deletion of the
    // remaining screens follows without the message loop running in between.
    juce::Component::SafePointer<Screen> openScreen (screen);
    editor->removeFromDesktop();
    editor.reset();
    processor.reset();
    // The end of the processor may ask for the window to close but must not delete it on the spot.
    // No messages have run since, so the Screen still exists and the count is still 0.
    ASSERT_NE (openScreen.getComponent(), nullptr);
    EXPECT_EQ (counter.deletions, 0);
    // Stands for the shut-down deletion. The Screen takes its content with it, so the count goes
    // from 0 to 1 before any posted closing has had a chance to run.
    delete openScreen.getComponent();
    EXPECT_EQ (counter.deletions, 1);

    // Whatever the closing had posted finds nothing left to delete.
    pumpMessages (300);
    EXPECT_EQ (counter.deletions, 1);
    EXPECT_EQ (openWindowContent<PresetBrowserLayout> ("Quillon Presets"), nullptr);
}
