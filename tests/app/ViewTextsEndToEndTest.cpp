// Every view a performer opens from the instrument's window speaks in words and shows them whole: each view is
// reached the way a user reaches it, at the window's own size, painted, and then every text it holds (labels,
// button texts and tooltips, knob names, combo box texts, menu entries) is checked to be a display text rather
// than a parameter key, and to show whole, in the font it is drawn in, within the box it is drawn into.
#include "DeckEffectScreen.h"

#include "deck/QD_VinylControlPanel.h"
#include "ui/Screen.h"
#include "deck/ttControlRowUI.h"
#include "deck/MidiControlUI.h"
#include "library/PresetBrowserLayout.h"
#include "modulation/ModRow.h"
#include "rack/CollapsingRowUI.h"
#include "rack/EffectChooser.h"
#include "sampler/PadsContainer.h"
#include "sampler/SamplePlayerUI.h"
#include "sampler/SamplerPad.h"
#include "sampler/SimpleHolder.h"
#include "sampler/TransportButtons.h"
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"
#include "ui/CustomMenuItem.h"
#include "ui/NameAndValueLabel.h"
#include "ui/PeerPressSupport.h"
#include "ui/PlacedText.h"
#include "ui/QL_Button.h"
#include "ui/QL_Slider.h"
#include "ui/StyleSheet.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace view_texts_end_to_end_test
{
using namespace ql::test;

namespace
{
// The keys under which the instrument's parameters are saved, learned and automated: the host names and learn
// ids of every parameter of a processor, of its base switches and of every effect in its chain.
void addKeys (juce::StringArray& keys, MidiParam* p)
{
    for (; p != nullptr; p = p->getMirrorSource())
        keys.addArray ({ p->getHostName(), p->getLearnId() });
}

void addKeys (juce::StringArray& keys, InternalPlugin& processor)
{
    for (int i = 0; i < processor.getNumParams(); ++i)
        addKeys (keys, processor.getParam (i));
    for (auto* p : processor.getParameters())
        addKeys (keys, dynamic_cast<MidiParam*> (p));
    for (auto* p : { &processor.getEnabledParam(), &processor.getMixParam(), &processor.getLiveParam() })
        addKeys (keys, p);
    if (auto* host = processor.getEffectsHostIfCreated())
        for (int s = 0; s < host->getNumSlots(); ++s)
            if (auto slot = host->getExistingSlot (s))
            {
                for (auto* p : { &slot->getEffect()->getEnabledParam(), &slot->getEffect()->getMixParam() })
                    addKeys (keys, p);
                if (auto* effect = dynamic_cast<InternalPlugin*> (slot->getProcessor()))
                    addKeys (keys, *effect);
            }
}

juce::StringArray parameterKeys (QuillonProcessor& processor)
{
    juce::StringArray keys;
    addKeys (keys, processor);
    addKeys (keys, processor.getDeck());
    for (int i = 0; i < QuillonProcessor::numSamplePlayers; ++i)
        addKeys (keys, processor.getSamplePlayer (i));
    auto& manager = processor.getDeckManager();
    for (auto* p : { &manager.getCrossfaderParam(), &manager.getCurveParam(), &manager.getOffsetParam(),
                     &manager.getCutParam (0), &manager.getCutParam (1), &manager.getCutParam (2) })
        addKeys (keys, p);
    keys.removeEmptyStrings();
    keys.removeDuplicates (false);
    return keys;
}

// The part of a component that its parents leave in view, in its own coordinates.
// The part of a component that its parents leave in view, in its own coordinates; with withinScrolled, the part
// that scrolling a viewport brings into view.
juce::Rectangle<int> visibleArea (juce::Component& c, bool withinScrolled = false)
{
    auto area = c.getLocalBounds();
    for (auto* p = c.getParentComponent(); p != nullptr; p = p->getParentComponent())
    {
        // A viewport's content sits in a holder of the viewport's own size.
        if (withinScrolled && p->getParentComponent() != nullptr && dynamic_cast<juce::Viewport*> (p->getParentComponent()) != nullptr)
            break;
        area = area.getIntersection (c.getLocalArea (p, p->getLocalBounds()));
    }
    return area;
}

// Whether a sibling drawn over the component covers all of it that its parent shows.
bool covered (juce::Component& c)
{
    auto* parent = c.getParentComponent();
    if (parent == nullptr)
        return false;
    const auto shown = c.getBounds().getIntersection (parent->getLocalBounds());
    for (int i = parent->getIndexOfChildComponent (&c) + 1; i < parent->getNumChildComponents(); ++i)
        if (auto* above = parent->getChildComponent (i); above->isVisible() && above->getBounds().contains (shown))
            return true;
    return false;
}

// Every text of the views walked, with what is wrong with it.
struct TextAudit
{
    explicit TextAudit (QuillonProcessor& p) : processor (p) {}

    // A parameter key on screen: one lowerCamelCase word ("intPlugEnabled", "crossPoint0") that names a parameter.
    bool isKey (const juce::String& text) const
    {
        const auto word = text.upToFirstOccurrenceOf ("\n", false, false).trim();
        return word.isNotEmpty() && ! word.containsAnyOf (" \t") && juce::CharacterFunctions::isLowerCase (word[0])
               && word.containsAnyOf ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") && keys.contains (word);
    }

    void fault (juce::Component& c, const juce::String& text, const char* why)
    {
        faults.add (view + ": " + c.getName() + " [" + typeid (c).name() + "] \"" + text + "\" " + why);
    }

    void checkText (juce::Component& c, const juce::String& text, const PlacedText* placed)
    {
        if (text.trim().isEmpty())
            return;
        if (isKey (text))
            fault (c, text, "is a parameter key");
        else if (placed != nullptr && ! placed->showsWhole())
            fault (c, text, ("does not fit " + placed->area.toString() + " at " + juce::String (placed->font.getHeight(), 1)
                             + " px").toRawUTF8());
        else if (const auto slack = juce::jmax (1.0f, placed != nullptr ? placed->font.getDescent() : 0.0f);
                 placed != nullptr && ! visibleArea (c, true).toFloat().expanded (slack).contains (placed->drawnBounds()))
            fault (c, text, ("is cut to " + visibleArea (c, true).toString() + " by what holds it (drawn over "
                             + placed->drawnBounds().toString() + ")").toRawUTF8());
    }

    // The texts a painting drew through the shared text placement, each checked in the part its holders left
    // in view.
    void checkDrawn (const DrawnTextRecorder& recorder)
    {
        for (const auto& drawn : recorder.texts)
        {
            const auto& placed = drawn.placed;
            ++drawnTexts;
            if (isKey (placed.text))
                faults.add (view + ": \"" + placed.text + "\" is a parameter key (drawn)");
            else if (! placed.showsWhole())
                faults.add (view + ": \"" + placed.text + "\" does not fit " + placed.area.toString() + " at "
                            + juce::String (placed.font.getHeight(), 1) + " px (drawn)");
            else if (! drawn.inView.expanded (juce::jmax (1.0f, placed.font.getDescent())).contains (placed.drawnBounds()))
                faults.add (view + ": \"" + placed.text + "\" is cut to " + drawn.inView.toString() + " (drawn over "
                            + placed.drawnBounds().toString() + ")");
        }
    }

    // An open popup menu window: painted as the screen shows it, every text it draws checked, and its items
    // walked, all without running the message loop (which may close or rebuild the menu). Gives the texts of its
    // items that open a sub-menu.
    juce::StringArray auditMenu (const juce::String& name, juce::Component& menu)
    {
        view = name;
        {
            DrawnTextRecorder recorder;
            render (menu);
            menuTexts += (int) recorder.texts.size();
            checkDrawn (recorder);
        }
        walk (menu);
        juce::StringArray subMenus;
        for (auto* item : menu.getChildren())
            if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && handler->getCurrentState().isExpandable())
                subMenus.add (handler->getTitle());
        return subMenus;
    }

    void checkComponent (juce::Component& c)
    {
        if (auto* tip = dynamic_cast<juce::TooltipClient*> (&c); tip != nullptr && isKey (tip->getTooltip()))
            fault (c, tip->getTooltip(), "is a parameter key (tooltip)");
        auto* sheet = dynamic_cast<StyleSheet*> (&c.getLookAndFeel());
        if (auto* label = dynamic_cast<NameAndValueLabel*> (&c))
        {
            // The name it shows at rest (a moved knob shows its value for a moment).
            const auto placed = label->placeText (label->displayName);
            checkText (c, placed.text, &placed);
        }
        else if (auto* plain = dynamic_cast<juce::Label*> (&c); plain != nullptr && sheet != nullptr && ! plain->isBeingEdited())
        {
            const auto placed = sheet->placeLabelText (*plain);
            checkText (c, placed.text, &placed);
        }
        else if (auto* button = dynamic_cast<juce::TextButton*> (&c); button != nullptr && sheet != nullptr)
        {
            const auto placed = sheet->placeButtonText (*button);
            checkText (c, button->getButtonText(), &placed);
        }
        else if (auto* q = dynamic_cast<QL_Button*> (&c))
        {
            // A button with an icon shows no name; its tooltip speaks for it.
            const auto placed = q->placeName();
            checkText (c, placed.text, &placed);
        }
        else if (auto* knob = dynamic_cast<QL_Slider*> (&c))
        {
            // A knob's name shows in its label (walked as its child), a switch's over its icon.
            const auto placed = knob->placeSwitchName();
            checkText (c, placed.text, &placed);
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
            checkText (c, box->getText(), nullptr);
        else if (auto* toggle = dynamic_cast<PlayModeToggle*> (&c))
        {
            const auto placed = toggle->placeModeName();
            checkText (c, placed.text, &placed);
        }
        else if (auto* item = dynamic_cast<CustomMenuItem*> (&c))
        {
            const auto placed = item->placeText();
            checkText (c, placed.text, &placed);
        }
    }

    void walk (juce::Component& c)
    {
        if (! c.isVisible() || visibleArea (c).isEmpty() || covered (c))
            return;
        ++walked;
        checkComponent (c);
        for (auto* child : c.getChildren())
            walk (*child);
    }

    // Paints the view's window as the screen shows it, then walks the view.
    void audit (const juce::String& name, juce::Component& root)
    {
        view = name;
        keys = parameterKeys (processor);
        pump (50);
        render (*root.getTopLevelComponent());
        walk (root);
    }

    QuillonProcessor& processor;
    juce::StringArray keys, faults;
    juce::String view;
    int walked = 0, drawnTexts = 0, menuTexts = 0;
};

// The newest screen overlay that shows a panel of that type, once it shows.
template <typename T> T* shownPanel()
{
    T* found = nullptr;
    pumpUntil ([&] {
        for (auto* screen : onDesktop<Screen>())
            if (auto* panel = findChild<T> (*screen); panel != nullptr && panel->isShowing())
                found = panel;
        return found != nullptr;
    });
    return found;
}

void closeScreens()
{
    for (auto* screen : onDesktop<Screen>())
        delete screen;
    pump (20);
}

// The first text button of a tree that says the text.
juce::TextButton* textButton (juce::Component& root, const juce::String& text)
{
    if (auto* button = dynamic_cast<juce::TextButton*> (&root); button != nullptr && button->getButtonText() == text)
        return button;
    for (auto* child : root.getChildren())
        if (auto* found = textButton (*child, text))
            return found;
    return nullptr;
}

// The popup menu windows open now, outermost first: a sub-menu's window joins the desktop after its parent's.
std::vector<juce::Component::SafePointer<juce::Component>> openMenuWindows()
{
    std::vector<juce::Component::SafePointer<juce::Component>> windows;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isVisible())
            windows.emplace_back (c);
    return windows;
}

void closeMenus()
{
    juce::PopupMenu::dismissAllActiveMenus();
    pumpUntil ([] { return openMenuWindows().empty(); });
}

// Rests the pointer on the item that shows the text in the open menu at that depth (0 for the outermost), as a
// user does, until its sub-menu opens (closing a sub-menu of another of its items). Holds no menu or item across
// the message loop: a menu may close meanwhile (menus close when the process loses the focus), and then this says
// false.
bool restOnMenuItem (size_t depth, const juce::String& text)
{
    const auto windows = openMenuWindows();
    if (windows.size() <= depth)
        return false;
    const auto menu = windows[depth];
    const auto before = windows.size() > depth + 1 ? windows[depth + 1] : juce::Component::SafePointer<juce::Component>();
    const auto itemCentre = [&menu, &text] () -> std::optional<juce::Point<int>>
    {
        if (menu != nullptr)
            if (auto* item = popupMenuItem (*menu, text))
                return item->getScreenBounds().getCentre();
        return std::nullopt;
    };
    const auto at = itemCentre();
    if (! at)
        return false;
    juce::Desktop::setMousePosition (*at);
    pumpUntil ([at] { return juce::Desktop::getMousePosition() == *at; });
    if (menu == nullptr || itemCentre() != at)
        return false;
    PeerMouse (*menu).move ((float) (at->x - menu->getScreenX()), (float) (at->y - menu->getScreenY()));
    return pumpUntil ([&] {
        const auto now = openMenuWindows();
        return menu != nullptr && now.size() == depth + 2 && now.back() != before.getComponent();
    });
}

// Brings the menus along the path into view: from the menus still open where they lead there, else from a fresh
// opening of the menu that `open` opens (the way a user comes back to a menu that closed). `shown` keeps the path
// of the menus open now. Says what did not open, or nothing once the path's last menu is the innermost one.
juce::String openMenuPath (const std::function<void()>& open, const juce::StringArray& path, juce::StringArray& shown)
{
    size_t kept = 0;
    if (openMenuWindows().size() == (size_t) shown.size() + 1)
        while ((int) kept < juce::jmin (shown.size(), path.size()) && shown[(int) kept] == path[(int) kept])
            ++kept;
    else
    {
        closeMenus();
        shown.clear();
        open();
        if (! pumpUntil ([] { return openPopupMenu() != nullptr; }))
            return "the menu";
    }
    shown.removeRange ((int) kept, shown.size());
    for (auto depth = kept; depth < (size_t) path.size(); ++depth)
    {
        if (! restOnMenuItem (depth, path[(int) depth]))
        {
            const auto open = openMenuWindows().size();
            shown.add ("?"); // the chain open now no longer follows a known path
            return "\"" + path[(int) depth] + "\" (" + juce::String (open) + " menus open)";
        }
        shown.add (path[(int) depth]);
    }
    return {};
}

// Audits the menu that `open` opens and every sub-menu reached from it, and closes them.
void auditMenuTree (TextAudit& audit, const juce::String& name, const std::function<void()>& open)
{
    std::vector<juce::StringArray> paths{ {} };
    juce::StringArray shown;
    closeMenus();
    int visited = 0;
    while (! paths.empty() && visited < 60)
    {
        const auto path = paths.back();
        paths.pop_back();
        const auto label = name + (path.isEmpty() ? juce::String() : " > " + path.joinIntoString (" > "));
        auto notOpened = openMenuPath (open, path, shown);
        for (int attempt = 0; attempt < 3 && notOpened.isNotEmpty(); ++attempt)
        {
            closeMenus();
            shown.clear();
            notOpened = openMenuPath (open, path, shown);
        }
        auto* menu = notOpened.isEmpty() ? openPopupMenu() : nullptr;
        if (menu == nullptr)
        {
            ADD_FAILURE() << label << ": " << notOpened << " did not open";
            continue;
        }
        ++visited;
        auto subMenus = audit.auditMenu (label, *menu);
        // Taken in the menu's order.
        for (int i = subMenus.size(); --i >= 0;)
        {
            auto next = path;
            next.add (subMenus[i]);
            paths.push_back (next);
        }
    }
    closeMenus();
}

ControlsContainer* controlRow (CollapsingRowUI& strip)
{
    for (int r = 0; r < strip.getNumRows(); ++r)
        if (auto* control = dynamic_cast<ControlsContainer*> (strip.getRow (r)))
            return control;
    return nullptr;
}
} // namespace

TEST (ViewTextsEndToEnd, EveryViewShowsDisplayWordsWholeAtTheWindowsSize)
{
    DeckEffectScreen rig (1000.0, -12.0f);
    auto& screen = rig.screen;
    ASSERT_NE (screen.content, nullptr);
    auto* frame = dynamic_cast<AP_Editor*> (screen.editor.get());
    ASSERT_NE (frame, nullptr);
    auto& processor = *rig.instrument.processor;
    auto& details = screen.content->detailRow;
    TextAudit audit (processor);

    // The main window as it opens.
    audit.audit ("main window", *frame);

    // Each player's transport panel, reached by a press on the corner of its pad (outside its launch area).
    auto* pads = findChild<PadsContainer> (*frame);
    ASSERT_NE (pads, nullptr);
    for (int i = 0; i < QuillonProcessor::numSamplePlayers; ++i)
    {
        auto& pad = *pads->getPad (i);
        screen.clickAt (pad, { 0.8f * (float) pad.getWidth(), 0.8f * (float) pad.getHeight() });
        ASSERT_TRUE (pumpUntil ([&] { return details.getComponentID() == "PadDetailsRowSampler" + juce::String (i); })) << i;
        auto* holder = dynamic_cast<SimpleHolder*> (details.getStrip().getRow (1));
        ASSERT_NE (holder, nullptr);
        auto* transport = dynamic_cast<SamplePlayerUI*> (holder->getChild());
        ASSERT_NE (transport, nullptr);
        audit.audit ("transport panel " + juce::String (i), details);
        const auto mode = transport->getModeToggle().placeModeName().text;
        if (! juce::StringArray ({ "Track", "Sample", "Loop", "Drum" }).contains (mode))
            audit.faults.add ("transport panel " + juce::String (i) + ": the mode toggle says \"" + mode + "\", not its mode");
    }

    // Player 0's Turntable Link panel, from its Control row.
    {
        auto& pad = *pads->getPad (0);
        screen.clickAt (pad, { 0.8f * (float) pad.getWidth(), 0.8f * (float) pad.getHeight() });
        ASSERT_TRUE (pumpUntil ([&] { return details.getComponentID() == "PadDetailsRowSampler0"; }));
        auto* control = controlRow (details.getStrip());
        ASSERT_NE (control, nullptr);
        auto* link = textButton (*control, "Turntable");
        ASSERT_NE (link, nullptr);
        screen.click (*link);
        ASSERT_TRUE (pumpUntil ([&] { return dynamic_cast<ttControlRowUI*> (control->getOpenPanel()) != nullptr; }));
        audit.audit ("turntable link panel", details);
    }

    // The pad's menu, by a right press on pad 0, with its Load menu; the top bar's menu.
    const auto rightPress = [&] (juce::Component& c)
    {
        const auto at = screen.editor->getLocalPoint (&c, c.getLocalBounds().getCentre().toFloat());
        screen.mouse.send (at, juce::ModifierKeys::rightButtonModifier);
        screen.mouse.release (at.x, at.y);
    };
    auditMenuTree (audit, "pad menu", [&] { rightPress (*pads->getPad (0)); });
    auditMenuTree (audit, "top bar menu", [&] { screen.click (frame->getLayout().getMenuButton()); });

    // The vinyl set-up and the MIDI panel from the header.
    for (auto* button : { &screen.content->vinylButton, &screen.content->midiButton })
    {
        screen.click (*button);
        juce::Component* panel = button == &screen.content->vinylButton ? static_cast<juce::Component*> (shownPanel<QD_VinylControlPanel>())
                                                                         : static_cast<juce::Component*> (shownPanel<MidiControlUI>());
        ASSERT_NE (panel, nullptr) << button->getName();
        audit.audit (button->getName() + " panel", *panel->getTopLevelComponent());
        // Its advanced settings, shown by "Advanced".
        auto* advanced = textButton (*panel, "Advanced");
        ASSERT_NE (advanced, nullptr) << button->getName();
        clickThroughPeer (*panel->getTopLevelComponent(), *advanced);
        pump (100);
        audit.audit (button->getName() + " panel, advanced", *panel->getTopLevelComponent());
        closeScreens();
    }

    // The preset browser from the top bar.
    {
        screen.click (frame->getLayout().getBrowseButton());
        auto* browser = shownPanel<PresetBrowserLayout>();
        ASSERT_NE (browser, nullptr);
        audit.audit ("preset browser", *browser->getTopLevelComponent());
        closeScreens();
    }

    // The modulation rack under the panel.
    {
        screen.click (frame->getLayout().getAutomationButton());
        auto& row = dynamic_cast<ModRow&> (frame->getLayout().getModRow());
        // Read once its slots have come to their places: a slot slides to a new size, and a reading halfway finds
        // its texts in a box it is leaving (on a loaded machine the slide takes several passes of the loop).
        ASSERT_TRUE (pumpUntil ([&] { return row.isShowing() && row.getNumSlots() > 0
                                             && ! juce::Desktop::getInstance().getAnimator().isAnimating(); }));
        audit.audit ("modulation rack", row);
        // Closed again, and the window laid out and at rest before the next clicks.
        screen.click (frame->getLayout().getAutomationButton());
        ASSERT_TRUE (pumpUntil ([&] { return ! row.isShowing() && ! juce::Desktop::getInstance().getAnimator().isAnimating(); }));
    }

    // The deck's effects rack with every built-in the chooser offers, loaded in turn into its first slot, and
    // the details strip that embeds each effect's panel; the strip's "+" lies whole in view.
    juce::Array<juce::PluginDescription> entries;
    for (const auto& type : MySharedData::getInstance()->findPluginDescription())
        if (type.category == "Native")
            entries.add (type);
    ASSERT_GE (entries.size(), 20);
    ASSERT_NE (rig.chooseIntoDeckSlot (entries[0].name), nullptr);
    auto slot = processor.getDeck().getEffectsHost()->getExistingSlot (0);
    auto& strip = details.getStrip();
    for (const auto& entry : entries)
    {
        const auto& name = entry.name;
        if (name != entries[0].name)
        {
            screen.click (rig.rack->getPanel (0)->getSelector());
            ASSERT_FALSE (rig.menus.menus.empty());
            rig.menus.pick (name);
        }
        EffectRowUI* row = nullptr;
        ASSERT_TRUE (pumpUntil ([&] {
            auto* effect = dynamic_cast<InternalPlugin*> (slot->getProcessor());
            row = dynamic_cast<EffectRowUI*> (strip.getRow (2));
            return effect != nullptr && effect->effectTypeId == entry.uniqueId && row != nullptr
                   && row->getEmbeddedEditor() != nullptr && row->getWidth() > 20;
        })) << name;
        audit.audit ("rack with " + name, details);
        if (name == entries[0].name)
            // A knob's own menu, by a right press on it; the knob is found anew each time the menu opens.
            auditMenuTree (audit, "menu of a knob of " + name, [&] {
                if (auto* shown = dynamic_cast<EffectRowUI*> (strip.getRow (2)); shown != nullptr && shown->getEmbeddedEditor() != nullptr)
                    if (auto* knob = findChild<QL_Slider> (*shown->getEmbeddedEditor()))
                        rightPress (*knob);
            });
        if (auto& remove = row->getLoadButton(); remove.getToggleState() && ! remove.getTooltip().startsWith ("Remove"))
            audit.faults.add ("rack with " + name + ": the remove button's tooltip says \"" + remove.getTooltip() + "\"");
        auto& add = strip.getAddButton();
        if (add.isVisible() && visibleArea (add) != add.getLocalBounds())
            audit.faults.add ("rack with " + name + ": the strip's \"+\" shows only " + visibleArea (add).toString()
                              + " strip " + strip.getBounds().toString() + " view " + details.getViewport().getViewArea().toString()
                              + " add " + add.getBounds().toString());
    }

    // The slot's chooser, shown as the window shows it.
    setEffectMenuPresenter ({});
    auditMenuTree (audit, "effect chooser", [&] { screen.click (rig.rack->getPanel (0)->getSelector()); });

    EXPECT_GT (audit.walked, 1000);
    EXPECT_GT (audit.menuTexts, 40);
    EXPECT_TRUE (audit.faults.isEmpty()) << audit.faults.size() << " faults:\n" << audit.faults.joinIntoString ("\n");
}
} // namespace view_texts_end_to_end_test
