// The "Available Plugins" window: a scan through it in scanner children with a crashing and a hanging plug-in
// among the files, its crash file, and its look and close button under the test's X server.
#include "rack/PluginListWindow.h"
#include "rack/ScannerTestSupport.h"
#include "framework/CommonConstants.h"
#include "ui/ControlTestSupport.h"
#include "ui/UiTestSupport.h"

using namespace ql::test::rack;

namespace
{
juce::AlertWindow* findAlert (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            if (alert->getName() == title)
                return alert;
    return nullptr;
}

bool holdsType (const juce::KnownPluginList& list, const juce::String& format, const juce::String& name)
{
    for (const auto& type : list.getTypes())
        if (type.pluginFormatName == format && type.name == name)
            return true;
    return false;
}

// A child scanner that gives every file the program's own default limit but the hanging one, which runs over
// a short limit: examining the instrument's own VST3 builds an instrument in the sanitized child, which on a
// loaded machine ran over a 15 s limit and blacklisted a good file, while the hanging file never answers
// whatever its limit, and would wait out the whole default one.
class ShortLimitForTheHang : public CustomPluginScanner
{
public:
    ShortLimitForTheHang() { useChildProcesses (*this, defaultTimeLimitMs); }

    bool findPluginTypesFor (juce::AudioPluginFormat& format, juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override
    {
        setTimeLimitMs (fileOrIdentifier == hangPluginBundle().getFullPathName() ? 2000 : defaultTimeLimitMs);
        return CustomPluginScanner::findPluginTypesFor (format, result, fileOrIdentifier);
    }
};

// The shared list scans in children of the built program while the test runs; the default scanner afterwards.
struct ChildScannerOnSharedList
{
    explicit ChildScannerOnSharedList (MySharedData& s) : shared (s)
    {
        shared.knownPlugins.setCustomScanner (std::make_unique<ShortLimitForTheHang>());
    }
    ~ChildScannerOnSharedList() { shared.knownPlugins.setCustomScanner (std::make_unique<CustomPluginScanner>()); }
    MySharedData& shared;
};

void scanAndWait (juce::PluginListComponent& list, juce::AudioPluginFormat& format, const juce::StringArray& files)
{
    list.scanFor (format, files);
    EXPECT_TRUE (pumpUntil ([&list] { return ! list.isScanning(); }, 240000));
    pumpMessages (200);
}
} // namespace

TEST (PluginListWindow, AScanKeepsWhatIsFoundAndBlacklistsTheCrashAndTheHang)
{
    ql::test::defaultStyleSheet();
    auto shared = MySharedData::getInstance();
    ChildScannerOnSharedList childScanner (*shared);

    juce::Component::SafePointer<PluginListWindow> window (new PluginListWindow (shared));
    auto* list = window->getListComponent();
    ASSERT_NE (list, nullptr);

    auto* vst3 = shared->formatManager.getFormat (0);
    ASSERT_EQ (vst3->getName(), "VST3");
    scanAndWait (*list, *vst3,
                 {testPluginBundle().getFullPathName(), crashPluginBundle().getFullPathName(),
                  hangPluginBundle().getFullPathName(), quillonVst3Bundle().getFullPathName()});

    const auto& known = shared->knownPlugins;
    EXPECT_TRUE (holdsType (known, "VST3", "QlTestPlugin"));
    EXPECT_TRUE (holdsType (known, "VST3", "Quillon"));
    EXPECT_TRUE (known.getBlacklistedFiles().contains (crashPluginBundle().getFullPathName()));
    EXPECT_TRUE (known.getBlacklistedFiles().contains (hangPluginBundle().getFullPathName()));

    // The list on disk holds the same.
    auto xml = juce::parseXML (userDataFolder().getChildFile ("plugins.xml"));
    ASSERT_NE (xml, nullptr);
    juce::KnownPluginList fromDisk;
    fromDisk.recreateFromXml (*xml);
    EXPECT_TRUE (holdsType (fromDisk, "VST3", "QlTestPlugin"));
    EXPECT_TRUE (holdsType (fromDisk, "VST3", "Quillon"));
    EXPECT_TRUE (fromDisk.getBlacklistedFiles().contains (crashPluginBundle().getFullPathName()));
    EXPECT_TRUE (fromDisk.getBlacklistedFiles().contains (hangPluginBundle().getFullPathName()));

    // Only children died: the crash file names nothing.
    EXPECT_TRUE (PluginListWindow::getCrashFile().loadFileAsString().trim().isEmpty());
    EXPECT_TRUE (scannerChildren().empty());

    auto* alert = findAlert ("Scan complete");
    ASSERT_NE (alert, nullptr);
    EXPECT_TRUE (alert->getDescription().contains ("The following files encountered fatal errors during validation:"
                                                   "\n\nQlTestCrash.vst3, QlTestHang.vst3"))
        << alert->getDescription();
    alert->exitModalState (0);
    pumpMessages (100);

#if JUCE_PLUGINHOST_VST
    auto* vst = shared->formatManager.getFormat (1);
    ASSERT_EQ (vst->getName(), "VST");
    scanAndWait (*list, *vst, {dragonflyPlateFile().getFullPathName()});
    bool dragonflyListed = false;
    for (const auto& type : known.getTypes())
        dragonflyListed = dragonflyListed
                          || (type.pluginFormatName == "VST" && type.fileOrIdentifier == dragonflyPlateFile().getFullPathName());
    EXPECT_TRUE (dragonflyListed);
#endif

    delete window.getComponent();
}

TEST (PluginListWindow, AFileLeftInTheCrashFileIsBlacklistedWhenTheWindowIsBuilt)
{
    ql::test::defaultStyleSheet();
    auto shared = MySharedData::getInstance();
    const juce::String crashed = "/opt/plugins/DiedWhileScanned.vst3";
    PluginListWindow::getCrashFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (PluginListWindow::getCrashFile().replaceWithText (crashed));

    juce::Component::SafePointer<PluginListWindow> window (new PluginListWindow (shared));
    EXPECT_TRUE (shared->knownPlugins.getBlacklistedFiles().contains (crashed));
    EXPECT_FALSE (PluginListWindow::getCrashFile().exists());
    EXPECT_EQ (PluginListWindow::getCrashFile(), settingsFolder().getChildFile ("RecentlyCrashedPluginsList"));
    EXPECT_EQ (settingsFolder(), userDataFolder().getChildFile ("Settings"));

    shared->knownPlugins.removeFromBlacklist (crashed);
    delete window.getComponent();
}

TEST (PluginListWindow, LooksAsStyledAndItsCloseButtonDeletesIt)
{
    auto& sheet = ql::test::defaultStyleSheet();
    const auto background = sheet.findColour (10000);
    const auto accent = sheet.findColour (10005);
    auto shared = MySharedData::getInstance();

    juce::Component::SafePointer<PluginListWindow> window (new PluginListWindow (shared));
    ASSERT_NE (window.getComponent(), nullptr);
    auto* content = window->getListComponent();
    ASSERT_NE (content, nullptr);

    EXPECT_EQ (window->getName(), "Available Plugins");
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getTitleBarHeight(), 20);
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_EQ (window->getBackgroundColour(), background);
    EXPECT_NE (window->getCloseButton(), nullptr);
    EXPECT_EQ (window->getMinimiseButton(), nullptr);
    EXPECT_EQ (window->getMaximiseButton(), nullptr);
    // The close button sits on the right.
    EXPECT_GT (window->getCloseButton()->getX(), window->getWidth() / 2);

    // 20 pixels larger each way than the window fitted to the list component's own size (400 x 600).
    const auto border = window->getBorderThickness();
    EXPECT_EQ (window->getWidth(), 400 + border.getLeftAndRight() + 20);
    EXPECT_EQ (window->getHeight(), 600 + 20 + border.getTopAndBottom() + 20);
    EXPECT_EQ (content->getWidth(), 420);
    EXPECT_EQ (content->getHeight(), 620);
    pumpMessages (100);

    // The title text is drawn in the accent colour.
    const auto image = ql::test::render (*window);
    bool accentInTitle = false;
    for (int y = 0; y < 20 && ! accentInTitle; ++y)
        for (int x = 0; x < image.getWidth() && ! accentInTitle; ++x)
            accentInTitle = image.getPixelAt (x, y) == accent;
    EXPECT_TRUE (accentInTitle);

    // A left click on the close button through JUCE's mouse events.
    juce::Component* close = window->getCloseButton();
    const auto centre = close->getLocalBounds().getCentre().toFloat();
    close->mouseDown (ql::test::mouseAt (*close, centre, centre));
    close->mouseUp (ql::test::mouseAt (*close, centre, centre, juce::ModifierKeys()));
    pumpMessages (100);
    EXPECT_EQ (window.getComponent(), nullptr);
}

TEST (PluginListWindow, TheManagePluginsCommandOpensANewWindowEachTime)
{
    ql::test::defaultStyleSheet();
    auto shared = MySharedData::getInstance();
    auto countWindows = [] {
        int count = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            count += dynamic_cast<PluginListWindow*> (desktop.getComponent (i)) != nullptr ? 1 : 0;
        return count;
    };
    const int before = countWindows();
    shared->invoke (juce::ApplicationCommandTarget::InvocationInfo (204), false);
    shared->invoke (juce::ApplicationCommandTarget::InvocationInfo (204), false);
    EXPECT_EQ (countWindows(), before + 2);

    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = dynamic_cast<PluginListWindow*> (desktop.getComponent (i)))
            delete window;
}
