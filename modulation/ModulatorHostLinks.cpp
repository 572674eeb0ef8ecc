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
struct InternalPlugin::LinkAddresses : public ParameterVisitor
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

InternalPlugin& InternalPlugin::getTopProcessor()
{
    auto* top = this;
    for (int depth = 0; depth < 64; ++depth)
    {
        auto* parent = top->parentProcessor.get();
        if (parent == nullptr || parent == this)
            break;
        top = parent;
    }
    return *top;
}

int InternalPlugin::findOwnParam (const MidiParam* target) const
{
    return target != nullptr ? params.indexOf (target) : -1;
}

int InternalPlugin::findParamSharingValueObject (const MidiParam* target) const
{
    if (target == nullptr || target->getValueObject() == nullptr)
        return -1;

    for (int i = 0; i < params.size(); ++i)
        if (params.getUnchecked (i)->getValueObject() == target->getValueObject())
            return i;
    return -1;
}

void InternalPlugin::writeLinks (AutoMod& modulator, juce::ValueTree child, std::shared_ptr<LinkAddresses>& addresses)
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
            getTopProcessor().visitParameters (*addresses);
        }

        if (const auto found = addresses->byParam.find (target); found != addresses->byParam.end())
            writeAddress (found->second.owner, found->second.index, found->second.learnId, false, link.amount);
        else if (const auto sharing = findParamSharingValueObject (target); sharing >= 0)
            writeOwn (sharing, link.amount);
        else if (const auto mirror = addresses->byValue.find (target->getValueObject()); mirror != addresses->byValue.end())
            writeAddress (mirror->second.owner, mirror->second.index, mirror->second.learnId, true, link.amount);
    }

    // Links still waiting for their knob are the user's as much as the others.
    auto& top = getTopProcessor();
    {
        const juce::ScopedLock lock (top.pendingLinksLock);
        for (const auto& pending : top.pendingLinks)
            if (pending.modulator.get() == &modulator)
                writeAddress (pending.owner, pending.index, pending.learnId, pending.viaMirror, pending.amount);
    }

    if (linksTree.getNumChildren() > 0)
        child.appendChild (linksTree, nullptr);
}

void InternalPlugin::restoreLinks (AutoMod& modulator, const juce::ValueTree& child)
{
    auto& top = getTopProcessor();
    top.dropPendingLinksOf (modulator);

    for (const auto& link : child.getChildWithName ("modLinks"))
    {
        const auto amount = (float) (double) link.getProperty (link_storage::scalarKey, 0.0);

        if (link.hasProperty (link_storage::paramIndexKey))
        {
            const int index = link.getProperty (link_storage::paramIndexKey, -1);
            if (index >= 0 && index < params.size())
                modulator.addLink (params.getUnchecked (index), amount);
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

void InternalPlugin::addPendingLink (PendingLink link)
{
    const juce::ScopedLock lock (pendingLinksLock);
    link.id = ++nextPendingLinkId;
    pendingLinks.add (std::move (link));
}

void InternalPlugin::dropPendingLinksOf (AutoMod& modulator)
{
    const juce::ScopedLock lock (pendingLinksLock);
    for (int i = pendingLinks.size(); --i >= 0;)
        if (pendingLinks.getReference (i).modulator.get() == &modulator)
            pendingLinks.remove (i);
}

namespace link_storage
{
struct RetryTimer : public juce::Timer
{
    explicit RetryTimer (InternalPlugin& p) : owner (p) {}

    void timerCallback() override
    {
        owner.retryPendingLinks();
        if (owner.getNumPendingLinks() == 0)
            stopTimer();
    }

    InternalPlugin& owner;
};
} // namespace link_storage

void InternalPlugin::retryPendingLinksSoon()
{
    auto& top = getTopProcessor();
    if (top.getNumPendingLinks() == 0)
        return;

    juce::WeakReference<InternalPlugin> weakTop (&top);
    juce::MessageManager::callAsync (
        [weakTop]
        {
            auto* processor = weakTop.get();
            if (processor == nullptr || processor->getNumPendingLinks() == 0)
                return;
            if (processor->pendingLinkTimer == nullptr)
                processor->pendingLinkTimer = std::make_unique<link_storage::RetryTimer> (*processor);
            if (! processor->pendingLinkTimer->isTimerRunning())
                processor->pendingLinkTimer->startTimer (50);
        });
}

int InternalPlugin::getNumPendingLinks() const
{
    const juce::ScopedLock lock (pendingLinksLock);
    return pendingLinks.size();
}

void InternalPlugin::retryPendingLinks()
{
    if (&getTopProcessor() != this)
    {
        getTopProcessor().retryPendingLinks();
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
        visitParameters (finder);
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
