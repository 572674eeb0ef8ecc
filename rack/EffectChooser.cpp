/*
 * Builds the shared plug-in menu, shows it and turns the chosen item id into an action on a slot.
 * showEffectChooser keeps the list that the menu was built from inside the callback, because a
 * plug-in item's id has meaning only against that list. The menu is normally answered later, so
 * the slot is held weakly in the meantime and may be null by the time effectChooserCallback gets
 * it.
 */
#include "rack/EffectChooser.h"

#include "framework/MySharedData.h"
#include "rack/PluginEffect.h"
#include "rack/PluginReferencer.h"

namespace
{
constexpr int manageCommand = 204;
// Sort items are numbered from here by sort method: Manufacturer, method 3, is item 1003, and
// subtracting the base gives 3 back.
constexpr int sortBase = 1000;

EffectMenuPresenter& presenter()
{
    static EffectMenuPresenter current;
    return current;
}

void presentMenu (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> callback)
{
    if (auto& custom = presenter())
    {
        custom (std::move (menu), target, std::move (callback));
        return;
    }
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target), std::move (callback));
}
} // namespace

EffectChooserMenu buildEffectChooserMenu()
{
    auto shared = MySharedData::getInstance();
    EffectChooserMenu chooser;
    chooser.types = shared->findPluginDescription();
    const auto order = (juce::KnownPluginList::SortMethod)getPluginMenuSortMethod();
    juce::KnownPluginList::addToMenu (chooser.menu, chooser.types, order, {});

    chooser.menu.addSeparator();
    chooser.menu.addCommandItem (&shared->getCommandManager(), manageCommand);

    juce::PopupMenu sortBy;
    const std::pair<int, const char*> orders[] = {
        { 1, "ABC" }, { 2, "Category" }, { 3, "Manufacturer" }, { 5, "Folder" }
    };
    for (const auto& [method, text] : orders)
        sortBy.addItem (sortBase + method, text, true, method == (int)order);
    chooser.menu.addSubMenu ("Sort By", sortBy);
    return chooser;
}

void effectChooserCallback (int result, PluginReferencer* slot, const juce::Array<juce::PluginDescription>& shown)
{
    if (result == 0 || result == manageCommand)
        return;
    if (result >= sortBase && result <= sortBase + 100)
    {
        setPluginMenuSortMethod (result - sortBase);
        return;
    }
    // Tested only after the sort branch, so the sort order can be changed even when there is no
    // slot.
    if (slot == nullptr)
        return;
    const auto index = juce::KnownPluginList::getIndexChosenByMenu (shown, result);
    // An id that does not belong to the list gives an index of -1, which this range check drops.
    if (juce::isPositiveAndBelow (index, shown.size()))
        slot->loadDescription (shown.getReference (index), true);
}

void showEffectChooser (juce::Component& target, PluginReferencer* slot)
{
    auto chooser = buildEffectChooserMenu();
    juce::WeakReference<PluginReferencer> weakSlot (slot);
    presentMenu (std::move (chooser.menu), target,
                 [weakSlot, types = std::move (chooser.types)] (int result)
                 { effectChooserCallback (result, weakSlot.get(), types); });
}

void setEffectMenuPresenter (EffectMenuPresenter newPresenter)
{
    presenter() = std::move (newPresenter);
}
