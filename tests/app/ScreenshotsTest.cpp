// Pictures of the instrument for its documentation: the main window at its default size and five views opened
// from it as a user opens them. Runs only when QUILLON_SCREENSHOTS names a folder, where it writes the PNG files
// (main-window.png, effects-rack.png, player-transport.png, modulation-rack.png, vinyl-setup.png,
// preset-browser.png); otherwise it is skipped at once.
#include "ui/Screen.h"
#include "modulation/ModulatorHost.h"
#include "rack/ControlsContainer.h"
#include "rack/EffectRowUI.h"
#include "rack/EffectsHost.h"
#include "rack/InternalEffectFactory.h"
#include "sampler/PadsContainer.h"
#include "sampler/SamplerPad.h"
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"
#include "MainWindowRig.h"
#include "ModulationByMouse.h"

#include <gtest/gtest.h>

using namespace ql::test;

namespace screenshots
{
// The window and every overlay over it as the screen stacks them, in the area that holds the window and the
// overlays' panels (an overlay's dimmed backdrop counts only where it lies over that area).
juce::Image picture (juce::Component& window)
{
    auto& desktop = juce::Desktop::getInstance();
    auto area = window.getScreenBounds();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != &window && c->isVisible())
        {
            auto* screen = dynamic_cast<Screen*> (c);
            auto* panel = screen != nullptr ? screen->getContent() : c;
            if (panel != nullptr && dynamic_cast<juce::TooltipWindow*> (c) == nullptr)
                area = area.getUnion (panel->getScreenBounds());
        }

    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c->isVisible() && dynamic_cast<juce::TooltipWindow*> (c) == nullptr)
        {
            const auto bounds = c->getScreenBounds().getIntersection (area);
            if (bounds.isEmpty())
                continue;
            g.drawImageAt (c->createComponentSnapshot (c->getLocalArea (nullptr, bounds), false),
                           bounds.getX() - area.getX(), bounds.getY() - area.getY());
        }
    return image;
}

void save (juce::Component& window, const juce::File& folder, const juce::String& name)
{
    pump (200);
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (picture (window), out));
}

void closeOverlays()
{
    for (auto* screen : onDesktop<Screen>())
        delete screen;
    pump (100);
}

// An effect of the factory in a slot of a chain, as a restored chain loads it.
bool putEffect (EffectsHost& chain, int slotIndex, int typeId)
{
    juce::PluginDescription description;
    {
        std::unique_ptr<InternalPlugin> fromFactory (createInternalEffect (typeId));
        fromFactory->fillInPluginDescription (description);
    }
    auto slot = chain.getSlot (slotIndex);
    slot->loadDescription (description, true);
    return pumpUntil ([&] { return slot->isLoaded(); }, 20000);
}

// The details row's "Control" row and one of its panels opened by its button.
juce::Component* openPanel (EditorOnScreen& screen, const juce::String& name)
{
    auto& strip = screen.content->detailRow.getStrip();
    ControlsContainer* control = nullptr;
    for (int r = 0; r < strip.getNumRows() && control == nullptr; ++r)
        control = dynamic_cast<ControlsContainer*> (strip.getRow (r));
    if (control == nullptr)
        return nullptr;
    if (control->getOpenPanel() != nullptr)
        control->closePanel();
    for (int i = 0; i < control->getNumPanelButtons(); ++i)
        if (auto* button = control->getPanelButton (i); button->getButtonText() == name)
            screen.click (*button);
    pumpUntil ([&] { return control->getOpenPanel() != nullptr && control->getOpenPanel()->isShowing(); });
    return control->getOpenPanel();
}
} // namespace screenshots

TEST (Screenshots, TheMainWindowAndFiveViews)
{
    using namespace screenshots;
    const auto* folderName = std::getenv ("QUILLON_SCREENSHOTS");
    if (folderName == nullptr || *folderName == 0)
        GTEST_SKIP() << "QUILLON_SCREENSHOTS names no folder";
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (folderName));
    ASSERT_TRUE (folder.createDirectory());

    Instrument instrument;
    instrument.run (40, 1);
    EditorOnScreen screen (*instrument.processor);
    ASSERT_NE (screen.content, nullptr);
    auto& window = *screen.editor;
    // In the middle of the display, where the overlays open over it.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        window.setCentrePosition (display->userArea.getCentre());
    auto& layout = dynamic_cast<AP_Editor&> (window).getLayout();
    instrument.run (20, 1);
    save (window, folder, "main-window");

    // The deck's effects rack in the details row, with three effects.
    screen.click (screen.content->waveform);
    ASSERT_TRUE (pumpUntil ([&] { return screen.content->detailRow.getComponentID() == "PadDetailsRowTurntable1"; }));
    ASSERT_NE (openPanel (screen, "Effects Rack"), nullptr);
    auto& chain = *instrument.processor->getDeck().getEffectsHost();
    const int effects[] = { 40, 4, 10 }; // compressor, delay, reverb
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (putEffect (chain, i, effects[i]));
    ASSERT_TRUE (pumpUntil ([&]
    {
        int rows = 0;
        auto& strip = screen.content->detailRow.getStrip();
        for (int r = 0; r < strip.getNumRows(); ++r)
            if (auto* row = dynamic_cast<EffectRowUI*> (strip.getRow (r)); row != nullptr && row->isShowing())
                ++rows;
        return rows >= 3;
    }, 20000));
    instrument.run (20, 1);
    save (window, folder, "effects-rack");

    // The first player's transport panel, its details row opened by a press on its pad.
    auto* pads = findChild<PadsContainer> (window);
    ASSERT_NE (pads, nullptr);
    screen.click (*pads->getPad (0), { pads->getPad (0)->getWidth() * 3 / 4, pads->getPad (0)->getHeight() * 3 / 4 });
    ASSERT_TRUE (pumpUntil ([&] { return screen.content->detailRow.getComponentID() != "PadDetailsRowTurntable1"; }));
    ASSERT_NE (openPanel (screen, "Transport"), nullptr);
    instrument.run (20, 1);
    save (window, folder, "player-transport");

    // The modulation rack under the panel, with an LFO.
    clickThroughPeer (window, layout.getAutomationButton());
    auto& row = dynamic_cast<ModRow&> (layout.getModRow());
    ASSERT_TRUE (pumpUntil ([&] { return row.isShowing() && row.getNumSlots() >= 1; }));
    ASSERT_NE (addModulatorByMouse (window, row, modTypeLfo), nullptr);
    instrument.run (20, 1);
    save (window, folder, "modulation-rack");
    clickThroughPeer (window, layout.getAutomationButton());
    ASSERT_TRUE (pumpUntil ([&] { return ! row.isShowing(); }));

    // The vinyl set-up from the header's "Vinyl" button.
    screen.click (screen.content->vinylButton);
    ASSERT_TRUE (pumpUntil ([] { return onDesktop<Screen>().size() == 1; }));
    save (window, folder, "vinyl-setup");
    closeOverlays();

    // The preset browser from the top bar.
    clickThroughPeer (window, layout.getBrowseButton());
    ASSERT_TRUE (pumpUntil ([] { return onDesktop<Screen>().size() == 1; }));
    pump (500);
    save (window, folder, "preset-browser");
    closeOverlays();
}
