// The preset save panel on a test processor: what a click on "save" writes, keeps, refuses and uploads, and
// the panel's layout and labels.
#include "framework/WebProcessorTestSupport.h"

#include "framework/PresetFile.h"
#include "library/PresetSavePanel.h"
#include "ui/StyleSheet.h"
#include "web/UserInfoBox.h"

using namespace ql::test;

namespace
{
// Lets a test make the processor report itself busy at a chosen moment. The flag is combined with
// the base class's answer, so clearing it does not hide work that is really going on.
struct SaveTestProcessor : public WebTestProcessor
{
    bool isBusy() override { return busy.load() || WebTestProcessor::isBusy(); }
    std::atomic<bool> busy { false };
};

// Unlike a plain setText(), passing true also sends the editor's text change message, so the
// panel's listeners see the new text as they would see typing.
void type (juce::TextEditor& editor, const juce::String& text)
{
    editor.setText (text, true);
}

// Searches subfolders too, since presets lie one level down in their pack's folder. A folder that
// does not exist gives an empty list.
juce::Array<juce::File> presetFilesBelow (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, true, "*.fx");
}

// Each test starts signed in, with its own processor and style sheet. Tests create the panel
// themselves, after setting the metadata, because the panel takes its first texts from the
// processor when it is constructed.
class PresetSavePanelTest : public WebProcessorTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, then the style sheet and the sign-in, and the processor
        // last, so that it starts with a user already signed in.
        WebProcessorTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel (&sheet);
        signIn (101, "u@x.org");
        processor = std::make_unique<SaveTestProcessor>();
    }

    void TearDown() override
    {
        // Runs in the reverse order of SetUp. The default look and feel must be taken back before
        // the sheet, a member of this fixture, is destroyed, or components would be left with a
        // dangling pointer.
        processor.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        WebProcessorTest::TearDown();
    }

    // A ValueTree copy refers to the same node, so this edits the processor's own metadata in
    // place. Everything is removed first, children included, so nothing from an earlier case leaks
    // into the next.
    void setMeta (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto meta = processor->getMetaTree();
        meta.removeAllProperties (nullptr);
        meta.removeAllChildren (nullptr);
        for (const auto& [key, value] : properties)
            meta.setProperty (key, value, nullptr);
    }

    juce::File processorFolder() const { return presetsFolder().getChildFile (processor->getName()); }

    StyleSheet sheet;
    std::unique_ptr<SaveTestProcessor> processor;
};
} // namespace

// With no preset named, the editors show the placeholder words "name", "tags" and "comments" as
// their text. The second panel shows that preset_name is preferred to name.
TEST_F (PresetSavePanelTest, OpensOnTheCurrentPresetOrTheDefaults)
{
    PresetSavePanel panel (processor.get());
    EXPECT_EQ (panel.getTitleEditor().getText(), "name");
    EXPECT_EQ (panel.getTagsEditor().getText(), "tags");
    EXPECT_EQ (panel.getCommentsEditor().getText(), "comments");
    EXPECT_FALSE (panel.getPackBox().isEnabled());
    // The pack's text is read only after messages have been pumped, as the box need not be filled
    // when the constructor returns.
    pumpMessages (20);
    EXPECT_EQ (panel.getPackBox().getText(), "User");

    setMeta ({ { "name", "Kick" }, { "preset_name", "Kick Two" }, { "tags", "x,y" } });
    PresetSavePanel second (processor.get());
    EXPECT_EQ (second.getTitleEditor().getText(), "Kick Two");
    EXPECT_EQ (second.getTagsEditor().getText(), "x,y");
}

// The cases share one processor, so each resets the metadata and builds a new panel. Calling
// buttonClicked() directly runs the save at once, without waiting for a posted click.
TEST_F (PresetSavePanelTest, SavingCaseByCase)
{
    const auto ids = { "id", "userId", "pack_id", "AssetId" };
    const std::initializer_list<std::pair<const char*, juce::var>> kick = {
        { "name", "Kick" }, { "id", 5 }, { "userId", 9 }, { "pack_id", 3 }, { "AssetId", 4 }
    };

    {
        SCOPED_TRACE ("untouched title");
        // The title editor still holds its placeholder "name", which must not be taken for a name
        // the user chose.
        setMeta ({});
        PresetSavePanel panel (processor.get());
        panel.setVisible (true);
        panel.buttonClicked (&panel.getSaveButton());
        EXPECT_TRUE (getShownDisplayMessages().contains ("You must name the preset"));
        EXPECT_TRUE (panel.isVisible());
        EXPECT_TRUE (presetFilesBelow (processorFolder()).isEmpty());
    }
    {
        SCOPED_TRACE ("same name in another case keeps the store ids");
        setMeta (kick);
        PresetSavePanel panel (processor.get());
        // The typed "kick" becomes "Kick", the name the preset already has, so the save is an
        // update and the four ids stay.
        type (panel.getTitleEditor(), "kick");
        panel.buttonClicked (&panel.getSaveButton());
        const auto meta = processor->getMetaTree();
        EXPECT_EQ (meta.getProperty ("name").toString(), "Kick");
        EXPECT_EQ (meta.getProperty ("preset_name").toString(), "Kick");
        for (const auto* id : ids)
            EXPECT_TRUE (meta.hasProperty (id)) << id;
        EXPECT_FALSE (panel.isVisible());
        EXPECT_TRUE (processorFolder().getChildFile ("User").getChildFile ("Kick.fx").existsAsFile());
    }
    {
        SCOPED_TRACE ("a new name is a new preset");
        setMeta (kick);
        PresetSavePanel panel (processor.get());
        // "Snare" differs from the loaded "Kick". Keeping the ids would make the new preset pass
        // for the old one in the store, so all four must go.
        type (panel.getTitleEditor(), "snare");
        panel.buttonClicked (&panel.getSaveButton());
        const auto meta = processor->getMetaTree();
        EXPECT_EQ (meta.getProperty ("name").toString(), "Snare");
        for (const auto* id : ids)
            EXPECT_FALSE (meta.hasProperty (id)) << id;
    }
    {
        SCOPED_TRACE ("quoted tags and the saved fields");
        setMeta ({});
        PresetSavePanel panel (processor.get());
        type (panel.getTitleEditor(), "x y");
        // Traced through: "a" is dropped as a single character, the quoted "b,c" stays one tag in
        // spite of its comma, and the spaces around the separators go, leaving "b,c" in its quotes
        // and dd. In the title each word gets a capital.
        type (panel.getTagsEditor(), "a, \"b,c\" ,dd");
        type (panel.getCommentsEditor(), "warm");
        panel.buttonClicked (&panel.getSaveButton());
        const auto meta = processor->getMetaTree();
        EXPECT_EQ (meta.getProperty ("name").toString(), "X Y");
        EXPECT_EQ (meta.getProperty ("tags").toString(), "\"b,c\",dd");
        EXPECT_EQ (meta.getProperty ("group").toString(), "");
        // A missing property also reads as an empty string, so the check above cannot tell a group
        // saved empty from one not saved at all.
        EXPECT_TRUE (meta.hasProperty ("group"));
        EXPECT_EQ (meta.getProperty ("comments").toString(), "warm");
        EXPECT_EQ (meta.getProperty ("product_name").toString(), "Test Synth");
        // The version is stored as text with two decimals.
        EXPECT_EQ (meta.getProperty ("product_version").toString(), juce::String (processor->getVersion(), 2));
    }

    EXPECT_EQ (PresetSavePanel::cleanTags ("a, bb ,  ccc"), "bb,ccc");
}

TEST_F (PresetSavePanelTest, ANameThatCannotBeAFileSavesAndSendsNothing)
{
    // ".." would be the hidden file "...fx"; ". " leaves no name at all.
    for (const juce::String title : { "../../evil", "", "..", ". " })
    {
        SCOPED_TRACE (title);
        // Messages from the previous title are cleared, so each title has to produce its own
        // refusal.
        clearShownDisplayMessages();
        setMeta ({ { "name", "Kick" }, { "id", 5 } });
        PresetSavePanel panel (processor.get());
        panel.setVisible (true);
        type (panel.getTitleEditor(), title);
        panel.buttonClicked (&panel.getSaveButton());

        EXPECT_TRUE (getShownDisplayMessages().contains ("Preset not saved"));
        EXPECT_TRUE (panel.isVisible());
        const auto meta = processor->getMetaTree();
        // The refusal has to come before the metadata is touched: exactly the two properties set
        // above remain, with their old values. Otherwise the loaded preset would carry a name it
        // was not saved under.
        EXPECT_EQ (meta.getNumProperties(), 2);
        EXPECT_EQ (meta.getProperty ("name").toString(), "Kick");
        EXPECT_EQ ((int) meta.getProperty ("id"), 5);
        // The search starts above the processor's folder on purpose: from its "User" folder,
        // "../../evil" would climb out to presetsFolder().
        EXPECT_TRUE (presetFilesBelow (userDataFolder()).isEmpty());
    }
    // An upload would start after the click returns, so it gets half a second to appear.
    pumpMessages (500);
    EXPECT_TRUE (requestsTo ("presets/upload_preset/").empty());
}

// Titles up to what a file name holds are saved under their own name (with room left for the temporary file of
// the write); longer ones are cut to fit. Leading dots go: the file would be hidden.
TEST_F (PresetSavePanelTest, LongAndDottedTitlesSaveUnderAFittingName)
{
    // Two letters and 243 more make 245, or 248 with ".fx".
    const auto longest = "Ab" + juce::String::repeatedString ("c", 243);
    ASSERT_EQ (longest.length(), 245);
    // The second title, 251 long, loses its last six. In the third the dot goes before the capital
    // is set. The last shows that the limit counts UTF-8 bytes, not characters: its 200 characters
    // take 1 + 199 * 2 = 399 bytes, and 1 + 122 * 2 = 245 is the most that fits without splitting
    // an accented letter.
    const std::pair<juce::String, juce::String> cases[] = {
        { longest, longest },
        { longest + "dddddd", longest },
        { ".hidden", "Hidden" },
        { "A" + juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 199),
          "A" + juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 122) },
    };
    for (const auto& [title, name] : cases)
    {
        SCOPED_TRACE (title.substring (0, 20) + "... (" + juce::String (title.length()) + ")");
        clearShownDisplayMessages();
        setMeta ({});
        PresetSavePanel panel (processor.get());
        type (panel.getTitleEditor(), title);
        panel.buttonClicked (&panel.getSaveButton());
        const auto file = processorFolder().getChildFile ("User").getChildFile (name + ".fx");
        EXPECT_TRUE (file.existsAsFile()) << name.length();
        // The metadata must carry the shortened name, not the typed one, or the preset could not
        // be found again by its name; findPresetFile() below checks that path.
        EXPECT_EQ (processor->getMetaTree().getProperty ("name").toString(), name);
        EXPECT_FALSE (getShownDisplayMessages().contains ("Preset not saved"));
        EXPECT_TRUE (processor->findPresetFile (name) == file);
    }
    pumpMessages (100);
    // The saves may have started uploads, which are left to finish before the fixture is taken
    // down.
    settleClient (*processor);
}

// A preset loaded while the panel is open (stepped from the top bar, say) is the one saved under the panel's
// title: nothing is written over the preset loaded meanwhile, nor over the one the panel opened on, and the
// store gets the new name with its own file.
TEST_F (PresetSavePanelTest, APresetLoadedWhileThePanelIsOpenIsSavedUnderTheNewTitleOnly)
{
    // Writes a small preset straight to the "User" folder, with its own id and a cutoff value that
    // tells the two presets apart.
    const auto write = [this] (const juce::String& name, float cutoff)
    {
        const auto file = processorFolder().getChildFile ("User").getChildFile (name + ".fx");
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"" + name
                                           + "\" product_name=\"Test Synth\" product_version=\"9.37\" id=\"" + juce::String (name.hashCode() & 0xffff)
                                           + "\"><asset/><TestSynth><Cutoff value=\"" + juce::String (cutoff) + "\"/></TestSynth></Preset>"));
        return file;
    };
    const auto first = write ("First", 0.25f), second = write ("Second", 0.75f);
    // The texts are kept from before any load, so the comparison after the save catches every
    // change to either file.
    const auto firstText = first.loadFileAsString(), secondText = second.loadFileAsString();

    processor->loadPresetFromFile ("First", false);
    // The load has to be complete before the panel is built, since the panel copies the name at
    // that moment.
    ASSERT_TRUE (processor->settle());
    PresetSavePanel panel (processor.get());
    // From here on the title stays the panel's own: loading "Second" changes the processor, and
    // the save must combine the new title with the state loaded last.
    EXPECT_EQ (panel.getTitleEditor().getText(), "First");

    processor->loadPresetFromFile ("Second", false);
    ASSERT_TRUE (processor->settle());
    ASSERT_EQ (processor->getPresetName(), "Second");
    type (panel.getTitleEditor(), "Mine");
    panel.buttonClicked (&panel.getSaveButton());

    const auto mine = processorFolder().getChildFile ("User").getChildFile ("Mine.fx");
    ASSERT_TRUE (mine.existsAsFile());
    EXPECT_EQ (first.loadFileAsString(), firstText);
    EXPECT_EQ (second.loadFileAsString(), secondText);
    const auto saved = PresetFile::loadPresetTree (mine);
    EXPECT_EQ (saved.getProperty ("name").toString(), "Mine");
    // Both source presets had an id; the new one must not inherit either of them.
    EXPECT_FALSE (saved.hasProperty ("id"));
    // 0.75 is the cutoff of "Second". A value of 0.25 would mean that the state the panel opened
    // on was saved instead.
    EXPECT_NEAR ((double)saved.getChildWithName ("TestSynth").getChildWithName ("Cutoff")["value"], 0.75, 1.0e-6);
    EXPECT_EQ (processor->getMetaTree().getProperty ("name").toString(), "Mine");

    ASSERT_TRUE (waitForRequestsTo ("presets/upload_preset/", 1));
    const auto upload = requestsTo ("presets/upload_preset/").front();
    EXPECT_EQ (upload.field ("name"), "Mine");
    // The upload has several parts. The one holding the file is found by name, and its bytes must
    // equal what is on disk, which ties the name sent to the store to its own content.
    const auto part = std::find_if (upload.parts.begin(), upload.parts.end(),
                                    [] (const RecordedPart& p) { return p.name == "preset_file"; });
    ASSERT_NE (part, upload.parts.end());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (mine.loadFileAsData (bytes));
    EXPECT_EQ (part->bytes, bytes);
    settleClient (*processor);
}

// Signed out, the panel still saves, on this computer only, and says so; nothing goes to the store.
TEST_F (PresetSavePanelTest, SignedOutTheUserSavesLocally)
{
    // Requests still under way end before the sign-out, and the record is cleared after it, so an
    // upload found at the end could only come from this save.
    settleClient (*processor);
    shared->logout();
    pumpMessages (20);
    ASSERT_FALSE (shared->isLoggedIn());
    service.clear();

    setMeta ({});
    PresetSavePanel panel (processor.get());
    panel.setVisible (true);
    EXPECT_TRUE (panel.getSaveButton().isEnabled());
    type (panel.getTitleEditor(), "Local Kick");
    // This click goes through the button itself, so it also needs the button to be enabled. It is
    // delivered later, hence the wait for the panel to hide.
    panel.getSaveButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! panel.isVisible(); }));

    EXPECT_TRUE (processorFolder().getChildFile ("User").getChildFile ("Local Kick.fx").existsAsFile());
    EXPECT_TRUE (getShownDisplayMessages().contains ("Preset Saved"));
    // The new preset must be in the processor's list as well as on disk.
    EXPECT_TRUE (processor->getPresetList().contains ("Local Kick"));
    pumpMessages (500);
    EXPECT_TRUE (requestsTo ("presets/upload_preset/").empty());
}

TEST_F (PresetSavePanelTest, ABusyProcessorIgnoresTheClick)
{
    setMeta ({ { "name", "A" }, { "pack", "Core" } });
    PresetSavePanel panel (processor.get());
    panel.setVisible (true);
    type (panel.getTitleEditor(), "B");
    // The flag is set after the panel is built and cleared right after the click, so it affects
    // the save alone.
    processor->busy = true;
    panel.buttonClicked (&panel.getSaveButton());
    processor->busy = false;
    // A click while busy is dropped, not queued: the old name stays, the panel remains open for
    // another try, and no file is written.
    EXPECT_EQ (processor->getMetaTree().getProperty ("name").toString(), "A");
    EXPECT_TRUE (panel.isVisible());
    EXPECT_TRUE (presetFilesBelow (userDataFolder()).isEmpty());
}

// Two other packs already hold a "Kick" with different content. An upload that looked the file up
// by preset name could pick one of those, so the bytes sent are compared with the file in "User".
TEST_F (PresetSavePanelTest, UploadsExactlyTheFileItWrote)
{
    for (const auto* pack : { "Core", "Live" })
    {
        auto file = processorFolder().getChildFile (pack).getChildFile ("Kick.fx");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("<Preset name=\"Kick\" pack=\"" + juce::String (pack) + "\"/>"));
    }

    setMeta ({});
    PresetSavePanel panel (processor.get());
    type (panel.getTitleEditor(), "Kick");
    panel.buttonClicked (&panel.getSaveButton());

    const auto written = processorFolder().getChildFile ("User").getChildFile ("Kick.fx");
    ASSERT_TRUE (written.existsAsFile());
    ASSERT_TRUE (waitForRequestsTo ("presets/upload_preset/", 1));
    const auto upload = requestsTo ("presets/upload_preset/").front();
    const auto part = std::find_if (upload.parts.begin(), upload.parts.end(),
                                    [] (const RecordedPart& p) { return p.name == "preset_file"; });
    ASSERT_NE (part, upload.parts.end());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (written.loadFileAsData (bytes));
    EXPECT_EQ (part->bytes, bytes);
    settleClient (*processor);
}

// Checks the geometry first, then paints the panel without its children to test the labels pixel
// by pixel, and last signs out and in again to follow the note under the button.
TEST_F (PresetSavePanelTest, LayoutLabelsAndSignIn)
{
    {
        PresetSavePanel panel (processor.get());
        // Fields are 280 wide, the panel's 300 less 10 on each side.
        ASSERT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 300, 420));
        EXPECT_EQ (panel.getTitleEditor().getBounds(), juce::Rectangle<int> (10, 30, 280, 20));
        EXPECT_EQ (panel.getPackBox().getBounds(), juce::Rectangle<int> (10, 75, 280, 20));
        EXPECT_EQ (panel.getTagsEditor().getBounds(), juce::Rectangle<int> (10, 120, 280, 20));
        EXPECT_EQ (panel.getCommentsEditor().getBounds(), juce::Rectangle<int> (10, 165, 280, 60));
        EXPECT_EQ (panel.getSaveButton().getBounds(), juce::Rectangle<int> (10, 229, 280, 30));
        EXPECT_EQ (panel.getUserInfoBox().getBounds(), juce::Rectangle<int> (10, 316, 280, 100));
        EXPECT_TRUE (panel.getSaveButton().isEnabled());

        // Only the labels are drawn by the panel itself, in colour 10006 at 40 % over whatever lies behind it.
        // Painted over its background, each label band holds text-coloured pixels from x = 20 to 280 and the
        // background everywhere else.
        for (auto* child : panel.getChildren())
            child->setVisible (false);
        // Made opaque so that pixels read from the image can be compared with it for equality.
        const auto background = panel.findColour (10000).withAlpha (1.0f);
        const auto text = panel.findColour (10006);
        // Also keeps towardsText() from dividing by zero, since at least one channel must differ.
        ASSERT_NE (background, text.withAlpha (1.0f));
        juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
        {
            // The inner scope ends the graphics context before any pixel is read.
            juce::Graphics g (image);
            g.fillAll (background);
            panel.paintEntireComponent (g, true);
        }
        // How far a pixel lies from the background towards the text colour, or -1 when it lies off that line.
        const auto towardsText = [&] (juce::Colour pixel)
        {
            const float from[] = { background.getFloatRed(), background.getFloatGreen(), background.getFloatBlue() };
            const float to[] = { text.getFloatRed(), text.getFloatGreen(), text.getFloatBlue() };
            const float at[] = { pixel.getFloatRed(), pixel.getFloatGreen(), pixel.getFloatBlue() };
            // The channel in which the two colours differ most gives the amount, as rounding to 8
            // bits distorts it least. For example, from 0.2 to 1.0 a pixel at 0.52 gives 0.32 /
            // 0.8 = 0.4.
            int widest = 0;
            for (int c = 1; c < 3; ++c)
                if (std::abs (to[c] - from[c]) > std::abs (to[widest] - from[widest]))
                    widest = c;
            const float amount = (at[widest] - from[widest]) / (to[widest] - from[widest]);
            // The other channels must agree with that amount to within three 8-bit steps; if not,
            // the pixel holds some other colour.
            for (int c = 0; c < 3; ++c)
                if (std::abs (from[c] + amount * (to[c] - from[c]) - at[c]) > 3.0f / 255.0f)
                    return -1.0f;
            return amount;
        };
        // The tops of the five label bands, each 15 pixels high. They stand above the title at 30,
        // the pack at 75, the tags at 120, the comments at 165 and the user box at 316.
        for (const int top : { 13, 60, 105, 150, 300 })
        {
            SCOPED_TRACE (top);
            int inked = 0, outside = 0, offColour = 0;
            float strongest = 0.0f;
            for (int y = top; y < top + 15; ++y)
                for (int x = 0; x < panel.getWidth(); ++x)
                {
                    const auto pixel = image.getPixelAt (x, y);
                    if (pixel == background)
                        continue;
                    if (x < 20 || x >= 280)
                    {
                        ++outside;
                        continue;
                    }
                    ++inked;
                    const auto amount = towardsText (pixel);
                    if (amount < 0.0f)
                        ++offColour;
                    strongest = juce::jmax (strongest, amount);
                }
            EXPECT_GT (inked, 10);
            EXPECT_EQ (outside, 0);
            EXPECT_EQ (offColour, 0);
            // Smoothed glyph edges are fainter than the label's 40 %, so only the strongest pixel
            // tells the opacity. The bounds leave room for thin strokes that never reach it fully.
            EXPECT_GT (strongest, 0.3f);
            EXPECT_LT (strongest, 0.45f);
        }
        // Outside the bands the panel paints nothing over its background.
        for (const int y : { 5, 55, 100, 145, 290 })
            for (int x = 0; x < panel.getWidth(); ++x)
                EXPECT_EQ (image.getPixelAt (x, y), background) << x << ", " << y;
    }

    // The user record the processor asked for at its start is in before the user signs out.
    settleClient (*processor);
    shared->logout();
    pumpMessages (20);
    ASSERT_FALSE (shared->isLoggedIn());
    // Signed out, "save" still saves (on this computer); a note under it says what an account adds, and goes
    // when a user signs in.
    PresetSavePanel signedOut (processor.get());
    EXPECT_TRUE (signedOut.getSaveButton().isEnabled());
    // Counts painted pixels in the rows from 265 to 279, just below the save button, which ends at
    // 229 + 30 = 259. The children are hidden so that only the panel's own drawing counts, and
    // each call paints afresh, so it shows the state at that moment.
    const auto noteInk = [&signedOut]
    {
        for (auto* child : signedOut.getChildren())
            child->setVisible (false);
        const auto background = signedOut.findColour (10000).withAlpha (1.0f);
        juce::Image image (juce::Image::ARGB, signedOut.getWidth(), signedOut.getHeight(), true);
        {
            juce::Graphics g (image);
            g.fillAll (background);
            signedOut.paintEntireComponent (g, true);
        }
        int inked = 0;
        for (int y = 265; y < 280; ++y)
            for (int x = 0; x < signedOut.getWidth(); ++x)
                inked += image.getPixelAt (x, y) != background ? 1 : 0;
        return inked;
    };
    EXPECT_GT (noteInk(), 10);
    signIn (101, "u@x.org");
    // The layout is run by hand, and noteInk() paints directly, so no messages have to be pumped
    // in between.
    signedOut.resized();
    EXPECT_TRUE (signedOut.getSaveButton().isEnabled());
    EXPECT_EQ (noteInk(), 0);
}

TEST_F (PresetSavePanelTest, ADeveloperPicksAndTypesThePack)
{
    // The address is the one SetUp signed in with, which makes the current user a developer. It is
    // set before the panel is built.
    shared->setDeveloperAccounts ({ "u@x.org" });
    for (const auto* pack : { "Core", "Drums" })
        ASSERT_TRUE (processorFolder().getChildFile (pack).createDirectory());
    // The current pack decides which entry the box shows first.
    setMeta ({ { "pack", "Core" } });

    PresetSavePanel panel (processor.get());
    pumpMessages (20);
    auto& box = panel.getPackBox();
    // Two folders give three entries, because "User" is offered even though no folder was made for
    // it. Ids are the position plus one; a combo box reserves 0 for no selection.
    ASSERT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getItemText (0), "Core");
    EXPECT_EQ (box.getItemId (0), 1);
    EXPECT_EQ (box.getItemText (1), "Drums");
    EXPECT_EQ (box.getItemId (1), 2);
    EXPECT_EQ (box.getItemText (2), "User");
    EXPECT_EQ (box.getItemId (2), 3);
    EXPECT_EQ (box.getText(), "Core");
    EXPECT_TRUE (box.isTextEditable());
    EXPECT_TRUE (box.isEnabled());
    shared->setDeveloperAccounts ({});
}

// The panel can outlive its processor: it must hide itself when the processor is destroyed, but
// not delete itself, since the test still owns it.
TEST_F (PresetSavePanelTest, ClosesWhenItsProcessorGoes)
{
    auto* panel = new PresetSavePanel (processor.get());
    juce::Component::SafePointer<juce::Component> alive (panel);
    std::unique_ptr<juce::Component> owner (panel);
    panel->setVisible (true);
    processor.reset();
    EXPECT_FALSE (panel->isVisible());
    // With the processor gone, a late click must do nothing; reaching the next line is the check.
    panel->buttonClicked (&panel->getSaveButton());
    // Deleting the panel after its processor is part of the test, as its destructor must not reach
    // for the processor either.
    owner.reset();
}
