#include "modulation/ModulatorHost.h"

#include "framework/InternalPlugin.h"

#include <map>

// Modulator links in sessions. A link to one of the processor's own parameters is stored by its index in the
// processor's list ("paramIndex"), as always; a link to any other knob the window can link (the deck's, a
// player's, an effect's in any chain, a modulator's) is stored by the path of the knob's owner from the top
// processor, its index there and its learn id ("target", "targetIndex", "targetId"). Links whose knob belongs to a
// part that is still loading wait on the top processor until it is there.

// Named, not anonymous: a unity build puts this file in one unit with others.
namespace link_storage
{
const juce::Identifier paramIndexKey ("paramIndex");
const juce::Identifier scalarKey ("scalar");
const juce::Identifier targetKey ("target");
const juce::Identifier targetIndexKey ("targetIndex");
const juce::Identifier targetIdKey ("targetId");
const juce::Identifier viaMirrorKey ("viaMirror");

constexpr int maxModulators = 256;

// The amounts of the older link layout: an array of numbers, or numbers separated by single spaces.
juce::Array<float> readModScalars (const juce::var& value)
{
    juce::Array<float> amounts;
    if (const auto* array = value.getArray())
    {
        for (const auto& element : *array)
            amounts.add ((float)(double)element);
        return amounts;
    }

    const auto text = value.toString();
    if (text.isEmpty())
        return amounts;

    int start = 0;
    for (;;)
    {
        const auto space = text.indexOfChar (start, ' ');
        amounts.add (text.substring (start, space < 0 ? text.length() : space).getFloatValue());
        if (space < 0)
            break;
        start = space + 1;
    }
    return amounts;
}

// The kind of an older modulator child that has no "modType": taken from its content, 0 when unknown.
int kindFromContent (const juce::ValueTree& child)
{
    if (child.getChildWithName ("Phase").isValid())
        return modTypeLfo;
    if (child.getChildWithName ("Attack").isValid())
        return modTypeAdsr;
    if (child.getChildWithName ("Steps").isValid())
        return modTypeSeq;
    if (child.hasProperty ("midiType"))
        return modTypeMidi;
    return modTypeNone;
}

// Where a knob is: the owner path from the top processor, the index there, the learn id.
struct Address
{
    juce::String owner, learnId;
    int index = -1;
};

// The parameter a mirror stands for: down the chain of mirror sources that share its value.
MidiParam* sourceSharingValue (MidiParam* param)
{
    auto* result = param;
    for (int depth = 0; depth < 64 && result != nullptr; ++depth)
    {
        auto* source = result->getMirrorSource();
        if (source == nullptr || source == param || source->getValueObject() != param->getValueObject())
            break;
        result = source;
    }
    return result;
}

// Finds the knob at an address: by index when its learn id agrees, else the owner's first knob with that learn
// id. Notes whether the owner, or a part above it, is still loading.
class KnobFinder : public ParameterVisitor
{
public:
    KnobFinder (juce::String ownerToFind, int indexToFind, juce::String idToFind)
        : owner (std::move (ownerToFind)), index (indexToFind), learnId (std::move (idToFind))
    {
    }

    bool visit (const juce::String& visitedOwner, int visitedIndex, MidiParam& param) override
    {
        if (visitedOwner != owner)
            return true;
        const auto idMatches = learnId.isEmpty() || param.getLearnId() == learnId;
        if (visitedIndex == index && idMatches)
        {
            found = &param;
            return false;
        }
        if (byId == nullptr && learnId.isNotEmpty() && param.getLearnId() == learnId)
            byId = &param;
        return true;
    }

    void partLoading (const juce::String& part) override
    {
        if (isWithin (part))
            loading = true;
    }

    MidiParam* result() const { return found != nullptr ? found : byId; }

    // Whether owners below path are still loading: a processor loading its session holds back every decision
    // about the knobs under it.
    bool isWithin (const juce::String& part) const { return part.isEmpty() || owner == part || owner.startsWith (part + "/"); }

    const juce::String owner;
    const int index;
    const juce::String learnId;
    MidiParam* found = nullptr;
    MidiParam* byId = nullptr;
    bool loading = false;
};
} // namespace link_storage

// The address of every knob reachable from the top processor: exact ones by parameter, and the first knob that
// shares each value (a mirror standing for a knob of a processor an effect holds inside).
struct ModulatorHost::LinkAddresses : public ParameterVisitor
{
    bool visit (const juce::String& owner, int index, MidiParam& param) override
    {
        const link_storage::Address address{ owner, param.getLearnId(), index };
        byParam.emplace (&param, address);
        if (auto* object = param.getValueObject())
            byValue.emplace (object, address);
        return true;
    }

    std::map<const MidiParam*, link_storage::Address> byParam;
    std::map<const ParameterValueObject*, link_storage::Address> byValue;
};

int ModulatorHost::findOwnParam (const MidiParam* target) const
{
    return target != nullptr ? owner.params.indexOf (target) : -1;
}

int ModulatorHost::findParamSharingValueObject (const MidiParam* target) const
{
    if (target == nullptr || target->getValueObject() == nullptr)
        return -1;

    for (int i = 0; i < owner.params.size(); ++i)
        if (owner.params.getUnchecked (i)->getValueObject() == target->getValueObject())
            return i;
    return -1;
}

void ModulatorHost::writeLinks (AutoMod& modulator, juce::ValueTree child, std::shared_ptr<LinkAddresses>& addresses)
{
    juce::ValueTree linksTree ("modLinks");

    const auto writeOwn = [&linksTree] (int index, float amount)
    {
        juce::ValueTree linkTree ("link");
        linkTree.setProperty (link_storage::paramIndexKey, index, nullptr);
        linkTree.setProperty (link_storage::scalarKey, (double) amount, nullptr);
        linksTree.appendChild (linkTree, nullptr);
    };
    const auto writeAddress = [&linksTree] (const juce::String& owner, int index, const juce::String& learnId, bool viaMirror,
                                            float amount)
    {
        juce::ValueTree linkTree ("link");
        linkTree.setProperty (link_storage::scalarKey, (double) amount, nullptr);
        linkTree.setProperty (link_storage::targetKey, "/" + owner, nullptr);
        linkTree.setProperty (link_storage::targetIndexKey, index, nullptr);
        linkTree.setProperty (link_storage::targetIdKey, learnId, nullptr);
        if (viaMirror)
            linkTree.setProperty (link_storage::viaMirrorKey, true, nullptr);
        linksTree.appendChild (linkTree, nullptr);
    };

    for (int l = 0; l < modulator.getNumLinks(); ++l)
    {
        const auto link = modulator.getLink (l);
        auto* target = link.target.get();
        // A link whose knob is gone (its effect unloaded) is not kept.
        if (target == nullptr)
            continue;

        if (const auto own = findOwnParam (target); own >= 0)
        {
            writeOwn (own, link.amount);
            continue;
        }

        if (addresses == nullptr)
        {
            addresses = std::make_shared<LinkAddresses>();
            owner.getTopProcessor().visitParameters (*addresses);
        }

        if (const auto found = addresses->byParam.find (target); found != addresses->byParam.end())
            writeAddress (found->second.owner, found->second.index, found->second.learnId, false, link.amount);
        else if (const auto sharing = findParamSharingValueObject (target); sharing >= 0)
            writeOwn (sharing, link.amount);
        else if (const auto mirror = addresses->byValue.find (target->getValueObject()); mirror != addresses->byValue.end())
            writeAddress (mirror->second.owner, mirror->second.index, mirror->second.learnId, true, link.amount);
    }

    // Links still waiting for their knob are the user's as much as the others.
    auto& top = getTopHost();
    {
        const juce::ScopedLock lock (top.pendingLinksLock);
        for (const auto& pending : top.pendingLinks)
            if (pending.modulator.get() == &modulator)
                writeAddress (pending.owner, pending.index, pending.learnId, pending.viaMirror, pending.amount);
    }

    if (linksTree.getNumChildren() > 0)
        child.appendChild (linksTree, nullptr);
}

void ModulatorHost::restoreLinks (AutoMod& modulator, const juce::ValueTree& child)
{
    auto& top = getTopHost();
    top.dropPendingLinksOf (modulator);

    for (const auto& link : child.getChildWithName ("modLinks"))
    {
        const auto amount = (float) (double) link.getProperty (link_storage::scalarKey, 0.0);

        if (link.hasProperty (link_storage::paramIndexKey))
        {
            const int index = link.getProperty (link_storage::paramIndexKey, -1);
            if (index >= 0 && index < owner.params.size())
                modulator.addLink (owner.params.getUnchecked (index), amount);
            continue;
        }

        // An empty link, as older sessions wrote for knobs they could not name, names no knob.
        if (! link.hasProperty (link_storage::targetKey))
            continue;

        PendingLink pending;
        pending.modulator = &modulator;
        pending.owner = link.getProperty (link_storage::targetKey).toString().trimCharactersAtStart ("/");
        pending.index = link.getProperty (link_storage::targetIndexKey, -1);
        pending.learnId = link.getProperty (link_storage::targetIdKey).toString();
        pending.viaMirror = (bool) link.getProperty (link_storage::viaMirrorKey, false);
        pending.amount = amount;
        top.addPendingLink (std::move (pending));
    }
}

void ModulatorHost::addPendingLink (PendingLink link)
{
    const juce::ScopedLock lock (pendingLinksLock);
    link.id = ++nextPendingLinkId;
    pendingLinks.add (std::move (link));
}

void ModulatorHost::dropPendingLinksOf (AutoMod& modulator)
{
    const juce::ScopedLock lock (pendingLinksLock);
    for (int i = pendingLinks.size(); --i >= 0;)
        if (pendingLinks.getReference (i).modulator.get() == &modulator)
            pendingLinks.remove (i);
}

int ModulatorHost::getNumPendingLinks() const
{
    const juce::ScopedLock lock (pendingLinksLock);
    return pendingLinks.size();
}

void ModulatorHost::retryPendingLinks()
{
    if (auto& top = getTopHost(); &top != this)
    {
        top.retryPendingLinks();
        return;
    }

    const juce::ScopedLock retrying (pendingRetryLock);
    juce::Array<PendingLink> waiting;
    {
        const juce::ScopedLock lock (pendingLinksLock);
        waiting = pendingLinks;
    }

    // Walked without the pending lock: the walk takes the chains' and the modulator lists' locks.
    juce::Array<int> done;
    for (const auto& pending : waiting)
    {
        AutoMod::Ptr modulator (pending.modulator.get());
        if (modulator == nullptr)
        {
            done.add (pending.id);
            continue;
        }

        link_storage::KnobFinder finder (pending.owner, pending.index, pending.learnId);
        owner.visitParameters (finder);
        if (auto* knob = finder.result())
        {
            modulator->addLink (pending.viaMirror ? link_storage::sourceSharingValue (knob) : knob, pending.amount);
            done.add (pending.id);
        }
        else if (! finder.loading)
        {
            // The part is there, or gone, without the knob: the link has nothing left to move.
            done.add (pending.id);
        }
    }

    const juce::ScopedLock lock (pendingLinksLock);
    for (int i = pendingLinks.size(); --i >= 0;)
        if (done.contains (pendingLinks.getReference (i).id))
            pendingLinks.remove (i);
}

ModulatorHost& ModulatorHost::getTopHost()
{
    return owner.getTopProcessor().getModulatorHost();
}

// The processor's operations that hand out modulators, defined where the modulators are known. Its modulation
// is always the host the program's factory made.
ModulatorHost& InternalPlugin::getModulatorHost() noexcept
{
    return static_cast<ModulatorHost&> (*modulators);
}

InternalPlugin::ModulatorPtr InternalPlugin::createModulator (int type)
{
    return getModulatorHost().createModulator (type);
}

InternalPlugin::ModulatorPtr InternalPlugin::getOrCreateModulatorFor (int type, MidiParam* param)
{
    return getModulatorHost().getOrCreateModulatorFor (type, param);
}

InternalPlugin::ModulatorPtr InternalPlugin::getOrCreateMetaMod()
{
    return getModulatorHost().getOrCreateMetaMod();
}

//==============================================================================
bool ModulatorHost::visitModulatorParameters (ParameterVisitor& visitor, const juce::String& path)
{
    const std::pair<List, const char*> lists[] = { { ordinary, "mod" }, { meta, "metaMod" }, { midi, "midiMod" } };
    for (const auto& [list, prefix] : lists)
    {
        AutoMod::ModList copy;
        {
            auto& modulators = getModulators (list);
            const juce::ScopedLock lock (modulators.getLock());
            copy.addArray (modulators);
        }
        for (int n = 0; n < copy.size(); ++n)
            if (auto* modulator = copy.getUnchecked (n).get())
                if (! visitor.visitAll (ParameterVisitor::join (path, prefix + juce::String (n)), modulator->getParams()))
                    return false;
    }
    return true;
}

void ModulatorHost::saveModulators (juce::ValueTree tree)
{
    std::shared_ptr<LinkAddresses> addresses;
    const std::pair<List, const char*> lists[] = { { ordinary, "Mods" }, { meta, "MetaMods" }, { midi, "MidiMods" } };
    for (const auto& [list, countSuffix] : lists)
    {
        const auto prefix = list == ordinary ? juce::String ("mod")
                                             : (list == meta ? juce::String ("metaMod") : juce::String ("midiMod"));
        // A copy taken under the list's lock: the links' knobs are looked up across the whole instrument,
        // whose other lists this walk locks in turn.
        AutoMod::ModList modulatorList;
        {
            auto& modulators = getModulators (list);
            const juce::ScopedLock listLock (modulators.getLock());
            modulatorList.addArray (modulators);
        }

        tree.setProperty ("numOf" + juce::String (countSuffix), modulatorList.size(), nullptr);

        for (int n = 0; n < modulatorList.size(); ++n)
        {
            auto* modulator = modulatorList.getUnchecked (n).get();
            if (modulator == nullptr)
                continue;

            juce::ValueTree child (prefix + juce::String (n));
            tree.appendChild (child, nullptr);
            child.setProperty ("modType", modulator->getModType(), nullptr);
            modulator->saveToTree (child);
            child.setProperty ("enabled", modulator->enabled.load(), nullptr);
            writeLinks (*modulator, child, addresses);
        }
    }
}

bool ModulatorHost::loadModulators (juce::ValueTree session, const std::function<bool()>& stopRequested)
{
    const auto numMods = (int) juce::jlimit<juce::int64> (0, link_storage::maxModulators,
                                                          (juce::int64) session.getProperty ("numOfMods", 4));
    setNumModulators (numMods);

    auto& mods = getModulators (ordinary);
    for (int i = 0; i < numMods; ++i)
    {
        if (stopRequested())
            return false;

        const auto childName = "mod" + juce::String (i);
        auto child = session.getChildWithName (childName);
        if (! child.isValid())
        {
            child = juce::ValueTree (childName);
            session.appendChild (child, nullptr);
        }

        const auto current = mods[i];
        if (current == nullptr)
            continue;

        if (child.hasProperty ("modType"))
        {
            const int kind = child.getProperty ("modType");
            if (current->isBuiltIn && current->getModType() != kind)
                continue;

            setModulatorType (i, kind);
            const auto modulator = mods[i];
            if (modulator == nullptr)
                continue;

            modulator->loadFromTree (child);
            modulator->enabled = (bool) child.getProperty ("enabled", true);
            restoreLinks (*modulator, child);
        }
        else if (child.getNumChildren() == 0)
        {
            if (! current->isBuiltIn)
                setModulatorType (i, modTypeNone);
        }
        else if (const auto kind = link_storage::kindFromContent (child); kind != modTypeNone)
        {
            setModulatorType (i, kind);
            // A MIDI request leaves an empty modulator that moves to the end of the list: nothing to load.
            if (kind != modTypeMidi)
                if (const auto modulator = mods[i])
                    modulator->loadFromTree (child);
        }
    }

    // The meta modulators, when the session lists them: their count, then each one with its links.
    if (session.hasProperty ("numOfMetaMods"))
    {
        const auto numMeta = (int) juce::jlimit<juce::int64> (0, link_storage::maxModulators,
                                                              (juce::int64) session.getProperty ("numOfMetaMods"));
        setNumMetaMods (numMeta);

        auto& metaMods = getModulators (meta);
        for (int i = 0; i < numMeta; ++i)
        {
            if (stopRequested())
                return false;

            const auto child = session.getChildWithName ("metaMod" + juce::String (i));
            if (const auto modulator = metaMods[i]; modulator != nullptr && child.isValid())
            {
                modulator->loadFromTree (child);
                modulator->enabled = (bool) child.getProperty ("enabled", true);
                restoreLinks (*modulator, child);
            }
        }
    }

    return true;
}

void ModulatorHost::restoreParamModScalars (const juce::ValueTree& session)
{
    auto& mods = getModulators (ordinary);
    for (auto* param : owner.params)
    {
        const auto child = session.getChildWithName (param->getTreeKey());
        if (! child.isValid() || ! child.hasProperty ("mod_scalars"))
            continue;

        const auto amounts = link_storage::readModScalars (child.getProperty ("mod_scalars"));
        for (int j = 0; j < juce::jmin (amounts.size(), mods.size()); ++j)
        {
            const auto amount = amounts.getUnchecked (j);
            const auto modulator = mods[j];
            if (amount == 0.0f || modulator == nullptr)
                continue;

            bool linked = false;
            for (int l = 0; l < modulator->getNumLinks() && ! linked; ++l)
                if (auto* target = modulator->getLink (l).target.get())
                    linked = target->getValueObject() == param->getValueObject();

            if (! linked)
                modulator->addLink (param, amount);
        }
    }
}
