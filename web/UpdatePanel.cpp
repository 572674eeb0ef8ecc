/*
 * Lists the maker's products with installed and available versions and asks the service again
 * until a list arrives. A change message from the adaptor brings a reply; its records become
 * availableVersions, from which updateRows makes a link and a button per row, while paint draws
 * the version cells from the trees. The timer makes the rows left over from a batch, repeats the
 * check while nothing is listed and repaints. Row i has the same index in availableVersions,
 * productLinks and actionButtons, and layoutRows and paint place it with the same numbers.
 */
#include "web/UpdatePanel.h"

#include "framework/CommonConstants.h"
#include "framework/MySharedData.h"
#include "framework/PlainFileName.h"
#include "web/BrowserLauncher.h"

#include <atomic>
#include <sys/stat.h>

namespace
{
// Shared by every panel and read afresh for each wait. 0 means that the constant from the class
// applies.
std::atomic<int> testFirstRetryMs { 0 }, testMaxRetryMs { 0 };
} // namespace

//==============================================================================
UpdatePanel::ProductLink::ProductLink() : juce::HyperlinkButton ("product", juce::URL())
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void UpdatePanel::ProductLink::setAddress (const juce::String& pageAddress)
{
    // Kept apart from the URL of the base class, which stays empty, so that clicked() alone
    // decides how the page opens.
    address = pageAddress;
}

void UpdatePanel::ProductLink::clicked()
{
    // Never JUCE's own opener: it goes through a shell.
    if (address.isNotEmpty())
        openInBrowser (address);
}

//==============================================================================
UpdatePanel::UpdatePanel (juce::ValueTree installed) : installedProducts (installed)
{
    // Runs before any row exists, so an installer that is too old is gone when labelRow looks for
    // one.
    clearOldInstallers();
    // Registered before the check starts, so its reply cannot be missed.
    adaptor.addChangeListener (this);
    adaptor.checkForUpdates();
    // The first retry is timed from this check.
    lastCheckMs = juce::Time::getMillisecondCounter();
    setSize (500, 550);
    startTimer (frameIntervalMs);
}

UpdatePanel::~UpdatePanel()
{
    // The timer and the listeners are detached while the members they use still exist.
    stopTimer();
    adaptor.removeChangeListener (this);
    for (auto* button : actionButtons)
        button->removeListener (this);
}

void UpdatePanel::setRetryIntervalsForTesting (int firstMs, int maxMs)
{
    // A negative value becomes 0, which retryIntervalMs takes as "use the default".
    testFirstRetryMs = juce::jmax (0, firstMs);
    testMaxRetryMs = juce::jmax (0, maxMs);
}

// Walks the name character by character, so "My Synth-2" gives "MySynth2". A name of nothing but
// spaces and punctuation gives an empty key, which callers must test before they use it as a tree
// type.
juce::String UpdatePanel::productKey (const juce::String& productName)
{
    juce::String key;
    for (auto p = productName.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (juce::CharacterFunctions::isLetterOrDigit (c) || c == '_')
            key += juce::String::charToString (c);
    }
    return key;
}

float UpdatePanel::getInstalledVersion (const juce::String& productName) const
{
    const auto key = productKey (productName);
    // A ValueTree type name may not be empty, so an empty key ends here and counts as not
    // installed.
    if (key.isEmpty() || ! installedProducts.isValid())
        return 0.0f;
    const auto child = installedProducts.getChildWithName (key);
    return child.isValid() ? (float) child.getProperty ("version", 0.0f) : 0.0f;
}

juce::String UpdatePanel::getInstalledVersionText (const juce::String& productName) const
{
    const auto key = productKey (productName);
    if (key.isEmpty() || ! installedProducts.isValid())
        return {};
    // A product that is not found gives an invalid tree, whose property reads as empty text, so no
    // separate test is needed.
    return installedProducts.getChildWithName (key).getProperty ("version").toString().trim();
}

int UpdatePanel::compareVersions (const juce::String& a, const juce::String& b)
{
    const auto partsA = juce::StringArray::fromTokens (a.trim(), ".", {});
    const auto partsB = juce::StringArray::fromTokens (b.trim(), ".", {});
    for (int i = 0; i < juce::jmax (partsA.size(), partsB.size()); ++i)
    {
        // Each part is its leading digits ("10-beta" is 10); anything else counts as 0.
        const auto number = [] (const juce::String& part)
        { return part.trim().initialSectionContainingOnly ("0123456789").substring (0, 18).getLargeIntValue(); };
        // Past its end a StringArray returns an empty string, which counts as 0: "1.2" against
        // "1.2.0" compares 0 with 0 at the third part. The cut to 18 digits keeps a long part
        // within 64 bits. For "9.10" against "9.9" the first parts tie, then 10 against 9 returns
        // 1.
        const auto x = number (partsA[i]), y = number (partsB[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool UpdatePanel::isRegularFile (const juce::File& file)
{
    struct stat info {};
    // lstat describes a link itself rather than its target, so a link to a regular file gives
    // false. A path that does not exist gives false too.
    return file != juce::File() && ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

juce::File UpdatePanel::getInstallerFile (const juce::String& downloadAddress)
{
    // The query and the fragment go first, because a slash inside them would be taken for the last
    // one: "a/Setup.pkg?from=/b" must give "Setup.pkg". Decoding comes after the split, so a slash
    // written as an escape is still in the name when isPlainFileName tests it.
    const auto path = downloadAddress.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    const auto name = juce::URL::removeEscapeChars (path.fromLastOccurrenceOf ("/", false, false));
    if (! isPlainFileName (name))
        return {};
    const auto folder = updatesFolder();
    const auto file = folder.getChildFile (name);
    // The resolved file must lie directly in the folder; a name that led elsewhere gives an empty
    // file.
    return file.getParentDirectory() == folder ? file : juce::File();
}

void UpdatePanel::clearOldInstallers()
{
    const auto folder = updatesFolder();
    if (! folder.isDirectory())
        return;
    const auto now = juce::Time::getCurrentTime();
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*.pkg;*.exe",
                                                   juce::File::FollowSymlinks::no))
    {
        // The search can list a link by its own name even though it does not descend into linked
        // folders, so each hit is tested again before it may be deleted.
        if (! isRegularFile (file) || ! file.isAChildOf (folder))
            continue;
        // Linux keeps no creation time: the age is counted from the last modification.
        if ((now - file.getLastModificationTime()).inSeconds() > installerMaxAgeSeconds)
            file.deleteFile();
    }
}

juce::String UpdatePanel::waitingText (juce::uint32 milliseconds)
{
    // One dot more every 250 ms, starting over each second: 0 to 249 gives 1 dot, and 760 gives
    // 760 / 250 + 1 = 4.
    const int k = (int) (milliseconds % 1000) / 250 + 1;
    const auto dots = juce::String::repeatedString (".", k);
    return dots + " Checking Online " + dots;
}

//==============================================================================
int UpdatePanel::retryIntervalMs() const
{
    const int first = testFirstRetryMs.load() > 0 ? testFirstRetryMs.load() : firstRetryMs;
    const int most = testMaxRetryMs.load() > 0 ? testMaxRetryMs.load() : maxRetryMs;
    // 64 bits, because doubling a value just below a large test maximum would overflow an int.
    juce::int64 interval = first;
    // With the defaults the waits are 5, 10, 20, 40, 80 and 160 seconds; the next doubling gives
    // 320, which is cut to 300. The loop stops once the maximum is reached, so a high retry count
    // costs nothing.
    for (int i = 0; i < retries && interval < most; ++i)
        interval *= 2;
    return (int) juce::jmin<juce::int64> (interval, most);
}

void UpdatePanel::timerCallback()
{
    if (rowsPending)
        updateRows();
    // Retries end as soon as a list has arrived, and none starts while the previous check is still
    // running.
    if (availableVersions.getNumChildren() == 0 && ! adaptor.isThreadRunning())
    {
        const auto now = juce::Time::getMillisecondCounter();
        // The unsigned difference stays right when the millisecond counter wraps around to 0.
        if (now - lastCheckMs >= (juce::uint32) retryIntervalMs())
        {
            adaptor.checkForUpdates();
            lastCheckMs = now;
            // Counted after the wait was measured, so the first retry comes after the shortest
            // wait and the next one after twice that.
            ++retries;
        }
    }
    repaint();
}

void UpdatePanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    adaptor.purgeOldResponses();
    const auto replies = adaptor.getResponses();
    if (replies.isEmpty())
        return;
    // Refers into the local copy of the replies, so it stays valid after the adaptor has dropped
    // its own.
    const auto& newest = replies.getReference (replies.size() - 1);
    adaptor.removeResponse (newest);

    // An empty reply leaves a list that is already shown as it is.
    if (newest.tree.getNumChildren() == 0)
    {
        // Nothing listed: say why while the check is tried again.
        if (availableVersions.getNumChildren() == 0)
        {
            problemText = newest.status == 0 ? "No connection to the update service - trying again"
                                             : "The update service did not answer - trying again";
            repaint();
        }
        return;
    }

    // A reply longer than any product list is cut: each row is a link and a button.
    juce::ValueTree rows (newest.tree.getType());
    // Copied, because a tree node can have only one parent and the original still belongs to the
    // reply.
    for (int i = 0; i < juce::jmin (newest.tree.getNumChildren(), maxRows); ++i)
        rows.appendChild (newest.tree.getChild (i).createCopy(), nullptr);
    // From here on the timer stops checking and paint stops drawing the waiting text.
    availableVersions = rows;
    problemText = {};
    updateRows();
}

void UpdatePanel::updateRows()
{
    // New rows are made a few milliseconds' worth at a time; the timer makes the rest.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Each call starts again at row 0, so existing rows are relabelled as well as new ones made.
    const int rows = availableVersions.getNumChildren();
    const auto productsPage = sharedData != nullptr ? sharedData->getProductsPage() : juce::String();
    rowsPending = false;
    // Every call makes at least one new row, however long relabelling the existing ones took: on a slow machine
    // the list still grows to its end.
    int made = 0;
    for (int i = 0; i < rows; ++i)
    {
        // Only a row without a button can end the batch. With 20 rows made, row 20 is made in any
        // case, and row 21 only if no more than 8 ms have passed since the start.
        if (i >= actionButtons.size() && made > 0 && juce::Time::getMillisecondCounterHiRes() - start > rowBatchMs)
        {
            rowsPending = true;
            break;
        }
        const auto record = availableVersions.getChild (i);
        // A link or button is added only when the index equals the array's size, which keeps both
        // arrays in step with the rows.
        if (i == productLinks.size())
        {
            auto* link = productLinks.add (new ProductLink());
            addAndMakeVisible (link);
        }
        if (i == actionButtons.size())
        {
            ++made;
            auto* button = actionButtons.add (new juce::TextButton ("Download"));
            button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xffffa500));
            button->setToggleState (true, juce::dontSendNotification);
            button->setConnectedEdges (juce::Button::ConnectedOnLeft);
            button->addListener (this);
            addAndMakeVisible (button);
        }
        const auto key = productKey (record.getProperty ("product").toString());
        productLinks[i]->setButtonText (record.getProperty ("product").toString());
        // Without a products page or a key the address is empty, and a click on the link or button
        // then opens nothing.
        productLinks[i]->setAddress (productsPage.isNotEmpty() && key.isNotEmpty() ? productsPage + key : juce::String());
        labelRow (i, record);
    }

    // Header, 22 pixels per row (20 high and a gap of 2) and a bottom margin. Rows still pending
    // are counted, so the height is right from the first batch. 21 rows need 541 and fit the
    // initial 550; 22 rows need 563 and the panel grows.
    const int needed = 34 + 22 * rows + 45;
    if (needed > getHeight())
        setSize (getWidth(), needed);
    // Needed even after setSize, which calls resized only when the size really changes; new rows
    // that fit would otherwise have no bounds.
    layoutRows();
    repaint();
}

// An installed product is judged by its version alone; a downloaded installer counts only for a
// product that is not installed.
void UpdatePanel::labelRow (int row, const juce::ValueTree& record)
{
    auto* button = actionButtons[row];
    const auto product = record.getProperty ("product").toString();
    const auto key = productKey (product);
    const auto installer = getInstallerFile (record.getProperty ("download").toString());
    const bool installerPresent = isRegularFile (installer);
    const auto available = record.getProperty ("version").toString();

    if (key.isNotEmpty() && installedProducts.isValid() && installedProducts.getChildWithName (key).isValid())
    {
        // Compared as text: installed "9.9" against available "9.10" gives -1 and so an update,
        // while as floats 9.9 would exceed 9.1.
        const int order = compareVersions (getInstalledVersionText (product), available);
        if (order < 0)
        {
            button->setButtonText ("Get Update");
            button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff008000));
            button->setColour (10020, juce::Colour (0xff9acd32));
            // Set silently, because the panel already listens to this button and a notification
            // could arrive in buttonClicked as if the user had clicked.
            button->setToggleState (true, juce::dontSendNotification);
        }
        else if (order == 0)
        {
            button->setButtonText ("Up To Date");
            button->setEnabled (false);
            button->setColour (10020, juce::Colour (0xffd3d3d3));
            button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xffd3d3d3));
            // The listed version is installed, so its installer has served its purpose. Labelling
            // therefore has an effect on disk.
            if (installerPresent)
                installer.deleteFile();
        }
    }
    else if (installerPresent)
    {
        button->setButtonText ("Install");
        button->setColour (juce::TextButton::textColourOffId, findColour (10005));
    }
    else
    {
        button->setButtonText ("Download");
    }
}

void UpdatePanel::resized()
{
    layoutRows();
}

void UpdatePanel::layoutRows()
{
    // Four equal columns between margins of 20: a width of 500 gives 115 per column and cells of
    // 113, so links start at 20 and buttons at 365. The row positions must match those in paint
    // and the height worked out in updateRows.
    const float s = columnWidth();
    const int cell = (int) s - 2;
    for (int i = 0; i < productLinks.size(); ++i)
        productLinks[i]->setBounds (20, 34 + 22 * i, cell, 20);
    for (int i = 0; i < actionButtons.size(); ++i)
        actionButtons[i]->setBounds ((int) (3.0f * s) + 20, 34 + 22 * i, cell, 20);
}

void UpdatePanel::paint (juce::Graphics& g)
{
    const float s = columnWidth();
    const int cell = (int) s - 2;
    const auto text = findColour (10006);

    if (availableVersions.getNumChildren() == 0)
    {
        g.setColour (text);
        g.setFont (juce::Font (15.0f));
        g.drawText (problemText.isNotEmpty() ? problemText : waitingText (juce::Time::getMillisecondCounter()),
                    getLocalBounds(), juce::Justification::centred, true);
    }

    g.setColour (text);
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Software", 20, 10, (int) s, 20, juce::Justification::centred, true);
    g.drawText ("Installed", (int) (s + 20.0f), 10, (int) s, 20, juce::Justification::centred, true);
    g.drawText ("Available", (int) (2.0f * s + 20.0f), 10, (int) s, 20, juce::Justification::centred, true);

    const auto base = findColour (10000).withAlpha (0.9f);
    g.setFont (juce::Font (15.0f));
    // Only the rows inside the area being painted.
    const auto clip = g.getClipBounds();
    // A clip from y 100 to 200 gives rows 3 to 7. A clip starting at 0 gives -1, which is raised
    // to 0.
    const int first = juce::jmax (0, (clip.getY() - 34) / 22), last = (clip.getBottom() - 34) / 22;
    // Counts records rather than buttons, so the versions of a row show even before its link and
    // button are made.
    for (int i = first; i < juce::jmin (availableVersions.getNumChildren(), last + 1); ++i)
    {
        const auto record = availableVersions.getChild (i);
        const int y = 34 + 22 * i;
        // Each row turns the hue by a fiftieth of the colour circle, so neighbouring rows differ
        // slightly.
        const auto colour = base.withRotatedHue (0.02f * (float) i);
        g.setColour (colour);
        g.fillRect (20, y, cell, 20);
        g.fillRect ((int) (s + 20.0f), y, cell, 20);
        g.fillRect ((int) (2.0f * s + 20.0f), y, cell, 20);

        g.setColour (text);
        // Versions are shown as written: as numbers, 9.10 and 9.1 would look alike.
        const auto installedText = getInstalledVersionText (record.getProperty ("product").toString());
        g.drawText (installedText.isNotEmpty() ? installedText : juce::String ("-"), (int) (s + 20.0f), y, cell, 20,
                    juce::Justification::centred, true);
        g.drawText (record.getProperty ("version").toString().substring (0, 24), (int) (2.0f * s + 20.0f), y, cell, 20,
                    juce::Justification::centred, true);
    }
}

void UpdatePanel::buttonClicked (juce::Button* button)
{
    // A button of another type casts to null, which is not in the array, so the row is -1 and the
    // click is ignored.
    const int row = actionButtons.indexOf (dynamic_cast<juce::TextButton*> (button));
    if (row < 0)
        return;
    // Every button opens its row's page, whatever its text says.
    if (auto* link = productLinks[row]; link != nullptr && link->getAddress().isNotEmpty())
        openInBrowser (link->getAddress());
    setVisible (false);
}
