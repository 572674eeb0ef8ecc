/*
 * Drives the scan window end to end: opens it on a loaded library, checks its layout, clicks its
 * button and compares snapshots taken before, during and after the scan. The helpers find the
 * window among the desktop's top-level windows, inject mouse events and reduce pictures to
 * numbers. A hook parks the scan at a file, so the "during" picture is taken at a known moment
 * rather than by timing.
 */
#include "LibraryTestSupport.h"

#include "library/ScanForAudioWindow.h"
#include "ui/StyleSheet.h"

using namespace ql::test;

namespace
{
ScanForAudioWindow* findScanWindow()
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* window = dynamic_cast<ScanForAudioWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            return window;
    return nullptr;
}

float brightness (juce::Colour c)
{
    // Plain mean of the channels, ignoring alpha, so the result stays within 0 to 1: (0.5, 0.25,
    // 0) gives 0.25.
    return (c.getFloatRed() + c.getFloatGreen() + c.getFloatBlue()) / 3.0f;
}

// Pixels in the area that differ from the area's first pixel.
int markedPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    const auto reference = image.getPixelAt (area.getX(), area.getY());
    int marked = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != reference)
                ++marked;
    return marked;
}

// A press and release at the component's centre, through the window's peer as the system delivers them.
void clickOn (juce::Component& target)
{
    auto* peer = target.getPeer();
    // A fatal assertion returns from this helper only; the calling test carries on.
    ASSERT_NE (peer, nullptr);
    const auto centre = peer->getComponent().getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
    const auto source = juce::MouseInputSource::InputSourceType::mouse;
    const auto time = juce::Time::currentTimeMillis();
    // The buttonless move comes first to put the pointer over the target; the press and release
    // then follow at the same spot with rising times.
    peer->handleMouseEvent (source, centre, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f, time);
    peer->handleMouseEvent (source, centre, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                            0.0f, time + 1);
    peer->handleMouseEvent (source, centre, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f, time + 2);
}
} // namespace

class ScanWindow : public LibraryTest
{
};

TEST_F (ScanWindow, LaysOutPaintsAndScansTheChosenFolders)
{
    const auto folder = juce::File::createTempFile ("chosen");
    writeWav (folder.getChildFile ("a.wav"), 100);
    writeWav (folder.getChildFile ("long.wav"), 60000);

    // Declared before the library and the window guard, so it is destroyed after both. Its
    // destructor body clears the default before the style member goes.
    struct DefaultStyle
    {
        DefaultStyle() { juce::LookAndFeel::setDefaultLookAndFeel (&style); }
        ~DefaultStyle() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
        StyleSheet style;
    } defaultStyle;
    auto library = makeLoadedLibrary();
    // Whatever fails below, the window goes before the library and the style.
    const auto closeWindow = [] {
        // Finds nothing when the test has already closed the window, so there is no second delete.
        if (auto* open = findScanWindow())
            delete open;
    };
    struct AtEnd
    {
        std::function<void()> run;
        ~AtEnd() { run(); }
    } windowGuard{ closeWindow };
    // Planted before the scan so that its removal can be observed once the scan has begun.
    juce::ValueTree clip ("response");
    clip.setProperty ("id", 17, nullptr);
    library->addClipInfo (clip);

    openScanForAudioWindow (library.get());
    auto* window = findScanWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Scan for Audio");
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_EQ (window->getTitleBarHeight(), 20);
    auto* ui = dynamic_cast<ScanForAudioUI*> (window->getContentComponent());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 350, 420));
    EXPECT_EQ (ui->getFolderList().getBounds(), juce::Rectangle<int> (10, 30, 330, 350));
    EXPECT_EQ (ui->getScanButton().getBounds(), juce::Rectangle<int> (150, 390, 50, 20));

    // Snapshots of the content's area of the window, over the window's own background.
    ASSERT_EQ (ui->getParentComponent(), window);
    // getBounds() is relative to the parent, hence the parent check first. The image starts at the
    // content's corner, so later coordinates are the content's own.
    const auto idle = window->createComponentSnapshot (ui->getBounds());
    EXPECT_GT (markedPixels (idle, { 10, 10, 330, 15 }), 20); // "Folders to Scan"
    // Centred in the 350 by 420 content: 125 + 100 / 2 = 175 and 200 + 20 / 2 = 210.
    const juce::Rectangle<int> middle (125, 200, 100, 20);
    EXPECT_EQ (markedPixels (idle, middle), 0);

    juce::WaitableEvent reached, release;
    std::atomic<bool> hold{ true };
    LibraryManager::beforeScanningFile = [&] (const juce::File&) {
        if (! hold)
            return;
        reached.signal();
        // Blocks the scan until the test signals, so the hook must run on a different thread from
        // the test.
        release.wait (-1);
    };
    ui->getFolderList().setPath (juce::FileSearchPath (folder.getFullPathName()));
    clickOn (ui->getScanButton());
    EXPECT_EQ (library->getScanFolders().toString(), folder.getFullPathName());
    ASSERT_TRUE (reached.wait (30000));
    EXPECT_TRUE (library->isScanning());
    EXPECT_FALSE (library->getClipInfo (17).isValid()); // store clips go with a scan from the window

    const auto scanning = window->createComponentSnapshot (ui->getBounds());
    // Inside the folder list but below the middle strip, so the message's text cannot affect the
    // reading.
    const juce::Point<int> overList (30, 300);
    const auto before = brightness (idle.getPixelAt (overList.x, overList.y));
    // While scanning, the list is dimmed to about a third: 0.5 would become 0.17.
    EXPECT_NEAR (brightness (scanning.getPixelAt (overList.x, overList.y)), before * 0.34f, 0.03f);
    EXPECT_GT (markedPixels (scanning, middle), 20); // "scanning"

    // Cleared before the signal, or the scan could stop again at the next file with nobody left to
    // release it.
    hold = false;
    release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return ! library->isScanning() && ! ui->isTimerRunning(); }));
    const auto report = library->getLastScanReport();
    ASSERT_TRUE (report.has_value());
    EXPECT_EQ (report->describe(), "Added 1 samples and 1 tracks, 0 files unreadable");
    const auto done = window->createComponentSnapshot (ui->getBounds());
    EXPECT_GT (markedPixels (done, middle), 20);
    EXPECT_NEAR (brightness (done.getPixelAt (overList.x, overList.y)), before, 0.03f);

    // Deletes the window, so window and ui must not be used after this.
    window->closeButtonPressed();
    EXPECT_EQ (findScanWindow(), nullptr);
    folder.deleteRecursively();
}
