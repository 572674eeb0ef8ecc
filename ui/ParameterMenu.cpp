/*
 * Builds a parameter's menu and carries out the item chosen from it. The two halves meet through
 * item ids: a quantisation or base key is encoded as an offset from the first id of its block, and
 * applyParameterMenuChoice subtracts that base again. Which sections appear depends on the
 * parameter's value object and its configured beat and pitch modes. Icons come from the default
 * look-and-feel when that is a StyleSheet.
 */
#include "ui/ParameterMenu.h"

#include "framework/MidiParam.h"
#include "framework/ParameterValueObject.h"
#include "ui/AP_Layout.h"
#include "ui/CustomMenuItem.h"
#include "ui/DisplayWindow.h"
#include "ui/EditorFrameServices.h"
#include "ui/QuantisationMenu.h"
#include "ui/StyleSheet.h"

// The unity build compiles this file in one unit with others that hold helpers of the same names.
namespace parameter_menu
{
constexpr int firstMappingId = 20000;

juce::String learnIdText (const MidiLearner& learner)
{
    const auto id = learner.getLearnId();
    return id.isEmpty() ? juce::String ("invalid") : id;
}

void addCustomItem (juce::PopupMenu& menu, int id, const juce::DrawablePath* icon, const juce::String& text,
                    const juce::String& title, bool ticked)
{
    juce::PopupMenu::Item item;
    item.itemID = id;
    item.text = title;
    item.isTicked = ticked;
    // The item holds its custom component by reference count, so nothing here deletes it. A null
    // icon is replaced by an empty path because the pointer is dereferenced for the constructor.
    item.customComponent = new CustomMenuItem (icon != nullptr ? *icon : juce::DrawablePath(), text, false);
    menu.addItem (std::move (item));
}

// Null when the default look-and-feel is of another class; the menu is then built without the
// sheet's icons.
const StyleSheet* currentSheet()
{
    return dynamic_cast<const StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}
} // namespace parameter_menu

// A submenu takes ownership of its icon, so it gets a copy and the StyleSheet keeps the original.
std::unique_ptr<juce::Drawable> menuIconCopy (const juce::DrawablePath* icon)
{
    return icon != nullptr ? icon->createCopy() : nullptr;
}

juce::PopupMenu buildParameterMenu (MidiParam& p, bool showDetails)
{
    using namespace ParameterMenuIds;
    juce::PopupMenu menu;
    auto* vo = p.getValueObject();
    const auto* sheet = parameter_menu::currentSheet();

    if (showDetails)
    {
        const auto current = p.getCurrentRange();
        const auto maxRange = p.getMaxRange();
        menu.addItem (nameLine, p.getName (10) + "(" + parameter_menu::learnIdText (p) + ")");
        menu.addItem (rangeLine, "range: [" + juce::String (current.start) + " " + juce::String (current.end) + "] / ["
                                     + juce::String (maxRange.start) + " " + juce::String (maxRange.end) + "]");
        menu.addItem (unitsLine, "units: " + p.getUnits());
        menu.addItem (skewLine, "skew: " + juce::String (p.getNormalisableRange().skew));
        menu.addItem (valueLine, "val: " + juce::String (p.getPlainValue()) + " Prop: " + juce::String (p.getValue()));
        if (auto* master = p.getMirrorSource())
            menu.addItem (masterLine, "master: " + parameter_menu::learnIdText (*master));
        menu.addItem (debug, "DEBUG Param", true, vo != nullptr && vo->debugFlag);
        menu.addSeparator();
    }

    juce::PopupMenu learn;
    p.addLearnItemsToMenu (learn, parameter_menu::firstMappingId);
    menu.addSubMenu ("Learn", learn, true, menuIconCopy (sheet != nullptr ? &sheet->learnIcon : nullptr));

    // Without a value object there are no mode records to read, so the quantisation and base key
    // submenus are left out.
    if (vo != nullptr)
    {
        const bool beat = vo->getModeRecord (ParameterValueObject::BEAT).configured;
        const auto& pitchRecord = vo->getModeRecord (ParameterValueObject::PITCH);
        const bool pitch = pitchRecord.configured;

        // With both modes configured the two submenus are told apart by name; a single one is just
        // called "Quantization".
        if (beat)
            menu.addSubMenu (pitch ? "Beat Quantization" : "Quantization",
                             buildQuantisationMenu (vo->getBeatQuantisation(), false), true,
                             menuIconCopy (sheet != nullptr ? &sheet->quantizeIcon : nullptr));
        if (pitch)
        {
            menu.addSubMenu (beat ? "Pitch Quantization" : "Quantization", buildQuantisationMenu (vo->getPitchMask(), true),
                             true, menuIconCopy (sheet != nullptr ? &sheet->quantizeIcon : nullptr));

            if (pitchRecord.offersBaseKey)
            {
                static const char* const keys[] = { "C ", "C#", "D ", "Eb", "E ", "F ", "F#", "G ", "Ab", "A ", "Bb", "B " };
                juce::PopupMenu baseKey;
                // Item i carries the id firstBaseKey + i, so Eb is firstBaseKey + 3. The hue turns
                // by 0.02 per key, reaching 0.22 at B.
                for (int i = 0; i < 12; ++i)
                    baseKey.addColouredItem (firstBaseKey + i, keys[i],
                                             juce::Colour (173, 216, 230).withRotatedHue ((float)i * 0.02f), true,
                                             pitchRecord.baseKey == i);
                menu.addSubMenu ("Base Key", baseKey);
            }
        }
    }

    parameter_menu::addCustomItem (menu, mods, sheet != nullptr ? &sheet->modsIcon : nullptr, "Mix Mods", "Mods", false);

    // The 9 letters of "Crossfade" fit the length of 10 requested here; a limit below 9 could cut
    // the name and miss the match.
    if (p.getName (10).equalsIgnoreCase ("Crossfade"))
        menu.addItem (invert, "Hamster Style (inverted)", true, p.isInverted());
    else
        parameter_menu::addCustomItem (menu, invert, sheet != nullptr ? &sheet->invertIcon : nullptr, "Invert", "Invert", p.isInverted());

    return menu;
}

void applyParameterMenuChoice (int id, MidiParam* p, juce::Component* source)
{
    using namespace ParameterMenuIds;
    // JUCE reports 0 when a menu is dismissed without a choice.
    if (id <= 0 || p == nullptr)
        return;

    // The first matching branch wins, so an id inside the sync or pitch block never reaches the
    // branches after it. Each of those blocks spans 10000 ids.
    if (id == MidiLearner::addMidiTriggerId)
    {
        p->startLearning();
    }
    else if (id == MidiLearner::clearTriggersId)
    {
        p->clearMidiMap();
    }
    else if (id == MidiLearner::addKeyboardTriggerId)
    {
        p->setLearning (true);
        showDisplayMessage ("Press any key to map it to this parameter");
    }
    else if (id >= firstSync && id < firstSync + 10000)
    {
        // The offset is the sync type itself: firstSync + 5 sets type 5.
        p->setSyncType (id - firstSync);
    }
    else if (id >= firstPitch && id < firstPitch + 10000)
    {
        p->setPitchQuantisation (id - firstPitch);
    }
    else if (id >= firstBaseKey && id <= lastBaseKey)
    {
        p->setBaseKey ((id - firstBaseKey) % 12);
    }
    else if (id == mods)
    {
        // The viewer needs the processor of the layout around source. With no source, no enclosing
        // AP_Layout or no viewer factory set, the choice has no effect.
        auto* layout = source != nullptr ? source->findParentComponentOfClass<AP_Layout>() : nullptr;
        const auto& makeViewer = EditorFrameServices::get().makeLinkViewer;
        if (layout == nullptr || ! makeViewer)
            return;
        auto* viewer = makeViewer (layout->getProcessor(), p);
        if (viewer == nullptr)
            return;
        const auto mouse = juce::Desktop::getMousePosition();
        // Puts the mouse 10 units inside the window's top left corner: with the mouse at (500,
        // 300) the window starts at (490, 290).
        viewer->setTopLeftPosition (mouse.x - 10, mouse.y - 10);
        viewer->setVisible (true);
        viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    }
    else if (id == invert)
    {
        p->setInverted (!p->isInverted());
    }
}
