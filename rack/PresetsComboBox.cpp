#include "rack/PresetsComboBox.h"

#include "framework/FileNameHelpers.h"
#include "framework/InternalPlugin.h"
#include "library/PresetPackListing.h"
#include "ui/SharedDrawing.h"
#include "ui/StyleSheet.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr int pollIntervalMs = 50;
const juce::String noNameText (" presets ");

// Positions of a name list by name ignoring case, the first of equal names winning, so that every look-up costs
// a hash and a few comparisons instead of a scan of the list. It keeps the list it was built for (sharing its
// texts), so that a later build can tell whether the list is still the same.
class CaseFoldedIndex
{
public:
    explicit CaseFoldedIndex (const juce::StringArray& list) : names (list)
    {
        entries.reserve ((size_t)names.size());
        for (int i = 0; i < names.size(); ++i)
            entries.push_back ({ hashIgnoringCase (names[i]), i });
        // Equal hashes keep their list order, so the first of equal names is met first.
        std::sort (entries.begin(), entries.end());
    }

    // The first position holding exactly this text, or -1.
    int findExactly (const juce::String& name) const
    {
        const Entry key{ hashIgnoringCase (name), -1 };
        for (auto it = std::lower_bound (entries.begin(), entries.end(), key);
             it != entries.end() && it->hash == key.hash; ++it)
            if (names[it->position] == name)
                return it->position;
        return -1;
    }

    int find (const juce::String& name) const
    {
        const Entry key{ hashIgnoringCase (name), -1 };
        for (auto it = std::lower_bound (entries.begin(), entries.end(), key);
             it != entries.end() && it->hash == key.hash; ++it)
            if (names[it->position] == name || names[it->position].equalsIgnoreCase (name)) // mostly the same text
                return it->position;
        return -1;
    }

private:
    struct Entry
    {
        size_t hash;
        int position;
        bool operator< (const Entry& other) const noexcept
        {
            return hash != other.hash ? hash < other.hash : position < other.position;
        }
    };

    // Names equal ignoring case hash alike. ASCII is folded here, the rest by the C library as the comparison
    // does; a locale's dotted capital I hashes as "I", since its "i" turns into it there.
    static size_t hashIgnoringCase (const juce::String& name) noexcept
    {
        size_t hash = 0;
        for (auto p = name.getCharPointer(); !p.isEmpty();)
        {
            auto c = p.getAndAdvance();
            if (c < 128)
                c = (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
            else if ((c = juce::CharacterFunctions::toUpperCase (c)) == 0x130)
                c = 'I';
            hash = hash * 31 + (size_t)c;
        }
        return hash;
    }

    const juce::StringArray names;
    std::vector<Entry> entries;

public:
    // Mostly a comparison of shared texts, which stops at their addresses.
    bool isOf (const juce::StringArray& list) const noexcept { return names == list; }
};

} // namespace

// The positions in the name list of each pack's presets (-1 for one that is missing), kept while neither the
// listing nor the name list changes: most rebuilds follow a parameter change and find both as they were.
struct PresetsComboBox::PackPositions
{
    std::shared_ptr<const PresetPackListing> listing;
    std::unique_ptr<CaseFoldedIndex> index;
    std::vector<std::vector<int>> ofPack;

    bool isFor (const PresetPackListing* other, const juce::StringArray& names) const noexcept
    {
        return listing.get() == other && index != nullptr && index->isOf (names);
    }

    void locate (const std::vector<juce::StringArray>& packPresets)
    {
        ofPack.resize (packPresets.size());
        for (size_t k = 0; k < packPresets.size(); ++k)
        {
            auto& positions = ofPack[k];
            positions.clear();
            positions.reserve ((size_t)packPresets[k].size());
            for (const auto& presetName : packPresets[k])
                positions.push_back (index->find (presetName));
        }
    }
};

namespace
{
juce::Colour itemColour (int position)
{
    return juce::Colours::lightblue.withRotatedHue ((float)position / 500.0f);
}
} // namespace

PresetsComboBox::PresetsComboBox (InternalPlugin* processor) : ownProcessor (processor)
{
    if (ownProcessor != nullptr)
    {
        ownProcessor->addListener (this);
        ownProcessor->addChangeListener (this);
    }
    startTimer (pollIntervalMs);
    rebuild();
}

PresetsComboBox::PresetsComboBox (PluginReferencer* slotToFollow) : slot (slotToFollow)
{
    if (slot != nullptr)
        slot->addChangeListener (this);
    startTimer (pollIntervalMs);
    rebuild();
}

PresetsComboBox::~PresetsComboBox()
{
    stopTimer();
    if (ownProcessor != nullptr)
    {
        ownProcessor->removeChangeListener (this);
        ownProcessor->removeListener (this);
    }
    if (slot != nullptr)
        slot->removeChangeListener (this);
    slot = nullptr;
}

juce::AudioProcessor* PresetsComboBox::getCurrentProcessor() const
{
    if (ownProcessor != nullptr)
        return ownProcessor;
    return slot != nullptr ? slot->getProcessor() : nullptr;
}

void PresetsComboBox::rebuild()
{
    if (!isReadyToPaint())
        return;

    auto* processor = getCurrentProcessor();
    if (processor == nullptr)
    {
        // A slot without an effect: nothing to choose from.
        builtFor = nullptr;
        if (slot != nullptr && (shownText.isNotEmpty() || menu.getNumItems() > 0))
        {
            shownText.clear();
            menu.clear();
            repaint();
        }
        return;
    }

    if (auto* plugin = dynamic_cast<InternalPlugin*> (processor))
        buildForInternalPlugin (*plugin);
    else
        buildForHostedProcessor (*processor);
}

void PresetsComboBox::buildForInternalPlugin (InternalPlugin& plugin)
{
    auto name = plugin.getPresetName();
    if (plugin.hasUnsavedChanges())
        name = "*" + name + "*";

    shownText = name;
    menu.clear();
    setEnabled (true);
    builtFor = &plugin;

    // Only tried: a worker may hold the lock for long, and the user interface never waits for it.
    const juce::ScopedTryLock lock (plugin.getProcessorLock());
    if (!lock.isLocked())
    {
        repaint(); // the text is new; the menu waits for the next build
        return;
    }

    if (sharedData->showDebug)
        shownText << " - " << plugin.getMetaTree().getProperty ("product_version").toString();

    // The processor's pack names with the presets of each, and one empty name for the presets of no pack.
    const auto listing = listPresetsByPack (plugin.getName());
    const auto& packs = listing->packs;
    const auto& packPresets = listing->presets;

    auto& names = plugin.presetNames;
    if (positions == nullptr)
        positions = std::make_unique<PackPositions>();
    if (!positions->isFor (listing.get(), names))
    {
        positions->listing = listing;
        positions->index = std::make_unique<CaseFoldedIndex> (names);
        positions->locate (packPresets);

        // Names listed by the library but not yet in the name list join it first, so that no id handed out
        // below can be shifted by a later insertion.
        juce::StringArray added;
        for (size_t k = 0; k < packPresets.size(); ++k)
            for (int i = 0; i < packPresets[k].size(); ++i)
                if (positions->ofPack[k][(size_t)i] < 0 && !added.contains (packPresets[k][i], true))
                    added.add (packPresets[k][i]);
        if (!added.isEmpty())
        {
            names.addArray (added);
            names.sortNatural();
            positions->index = std::make_unique<CaseFoldedIndex> (names);
            positions->locate (packPresets);
        }
    }

    const int current = positions->index->findExactly (shownText);
    auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel());

    for (int k = 0; k < packs.size(); ++k)
    {
        juce::PopupMenu subMenu;
        const auto& presetsOfPack = packPresets[(size_t)k];
        const auto colour = itemColour (k);
        for (int i = 0; i < presetsOfPack.size(); ++i)
        {
            const int position = positions->ofPack[(size_t)k][(size_t)i];
            if (position >= 0)
                subMenu.addColouredItem (position + 1, presetsOfPack[i], colour, true, position == current);
        }

        if (subMenu.getNumItems() > 0)
        {
            std::unique_ptr<juce::Drawable> icon;
            if (sheet != nullptr)
                icon = sheet->packIcon.createCopy();
            menu.addSubMenu (packs[k].isEmpty() ? juce::String ("No Pack") : packs[k], std::move (subMenu), true,
                             std::move (icon), false, 0);
        }
    }

    repaint();
}

void PresetsComboBox::buildForHostedProcessor (juce::AudioProcessor& hosted)
{
    const int current = hosted.getCurrentProgram();
    const int count = hosted.getNumPrograms();
    const auto name = hosted.getProgramName (current);
    // Nothing changed. A slot may hold another plug-in meanwhile, whose program can bear the same name.
    if (&hosted == builtFor && current == builtProgram && count == builtProgramCount && shownText == name)
        return;
    builtFor = &hosted;
    builtProgram = current;
    builtProgramCount = count;

    shownText = name;
    menu.clear();
    setEnabled (true);

    for (int i = 0; i < count; ++i)
    {
        auto text = hosted.getProgramName (i);
        if (text.isEmpty())
            text = "program";
        menu.addColouredItem (i + 1, text, itemColour (i), true, i == current);
    }
    repaint();
}

void PresetsComboBox::handleMenuResult (int result)
{
    if (result < 1)
        return;

    if (auto* processor = getCurrentProcessor())
    {
        if (auto* plugin = dynamic_cast<InternalPlugin*> (processor))
        {
            // The current preset, chosen again, is read again from its file: that is how a changed preset goes
            // back to its saved form.
            const auto chosen = plugin->getPresetList()[result - 1];
            if (chosen.isNotEmpty() && normalisePresetName (chosen).equalsIgnoreCase (plugin->getPresetName()))
                plugin->loadPresetFromFile (chosen, true);
            else
                plugin->loadPresetAt (result - 1);
        }
        else
            processor->setCurrentProgram (result - 1);
    }
    repaint();
}

void PresetsComboBox::mouseDown (const juce::MouseEvent&)
{
    rebuild();

    juce::Component::SafePointer<PresetsComboBox> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (this)
                            .withMinimumWidth (getWidth())
                            .withMaximumNumColumns (1)
                            .withStandardItemHeight (juce::jlimit (12, 24, getHeight())),
                        [self] (int result)
                        {
                            if (auto* box = self.getComponent())
                                box->handleMenuResult (result);
                        });
}

void PresetsComboBox::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    changePending.store (true);
}

void PresetsComboBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuild();
}

void PresetsComboBox::timerCallback()
{
    if (changePending.exchange (false))
        rebuild();
}

juce::String PresetsComboBox::getDrawnText() const
{
    if (getCurrentProcessor() == nullptr || shownText.isEmpty())
        return noNameText;
    return shownText;
}

void PresetsComboBox::paint (juce::Graphics& g)
{
    updateShiftedColours();
    paintComboBackground (g, *this);

    g.setFont (fontWithKerning (12.0f, 0.075f));
    auto colour = findColour (StyleSheet::textColourId);
    const auto text = getDrawnText();
    if (text.startsWith ("*"))
        colour = colour.withRotatedHue (0.1f);
    g.setColour (colour);
    g.drawText (text, juce::Rectangle<int> (4, 3, getWidth() - 8, getHeight() - 6), juce::Justification::centred,
                true);

    const auto m = (float)juce::jmin (getWidth(), getHeight());
    const auto dx = (float)getWidth() - m;
    juce::Path arrow;
    arrow.addTriangle (0.5f * m + dx, 0.65f * m, 0.7f * m + dx, 0.45f * m, 0.3f * m + dx, 0.45f * m);
    const auto textColour = findColour (StyleSheet::textColourId);
    g.setColour (textColour.withAlpha (isEnabled() ? 0.15f : 0.15f * 0.3f));
    g.fillPath (arrow);
}

void PresetsComboBox::resized()
{
    if (getHeight() * 2 > getWidth())
        setSize (getWidth(), getWidth() / 2);
}
