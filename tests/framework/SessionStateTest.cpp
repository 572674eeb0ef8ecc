/*
 * Tests saving and restoring a processor's session as a binary ValueTree: its layout, older
 * layouts, damaged input, and what the host or a view sees during a load. A blob is a "state" root
 * that carries the metadata and one child with the parameters and modulators, named after the
 * processor. Setting a state hands the restore to a load-save thread, so the tests wait with
 * restore or settle before reading parameters. Until the load is done, reading the state returns
 * what was set. Several tests build trees by hand to show which input is accepted, corrected or
 * ignored.
 */
#include "StateTestProcessor.h"

#include "framework/SafeValueTreeReader.h"
#include "support/LockHolder.h"

using ql::test::ProcessorStateTest;
using ql::test::StateTestProcessor;

namespace
{
// Reads the blob with JUCE's own reader, so the layout is checked independently of the processor's
// restore code.
juce::ValueTree readBlob (const juce::MemoryBlock& blob)
{
    return juce::ValueTree::readFromData (blob.getData(), blob.getSize());
}

juce::MemoryBlock blobOf (StateTestProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

// Keeps the order of the children, so comparing two lists also checks their order.
juce::StringArray childTypes (const juce::ValueTree& tree)
{
    juce::StringArray types;
    for (const auto& child : tree)
        types.add (child.getType().toString());
    return types;
}

// Writes a serialized tree as hex text, switching between upper and lower case from one byte to
// the next and adding the separator after each. A parser has to accept both cases and skip the
// separators.
juce::String toHex (const juce::ValueTree& tree, const juce::String& separator)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    juce::String text;
    const auto* bytes = static_cast<const juce::uint8*> (out.getData());
    for (size_t i = 0; i < out.getDataSize(); ++i)
    {
        // Values below 16 need the leading zero. Without it, 0x0a would be a single digit and all
        // later pairs would shift.
        auto pair = juce::String::toHexString (bytes[i]).paddedLeft ('0', 2);
        text << (i % 2 == 0 ? pair.toUpperCase() : pair.toLowerCase()) << separator;
    }
    return text;
}

// Puts a session under a root as a saved blob has it. The session itself becomes the child, not a
// copy, so it must not already belong to another tree.
juce::ValueTree wrap (const juce::ValueTree& session)
{
    juce::ValueTree root ("state");
    root.appendChild (session, nullptr);
    return root;
}

// The links of a modulator as (parameter index in the processor, amount).
std::vector<std::pair<int, float>> linksOf (StateTestProcessor& processor, int modulator)
{
    std::vector<std::pair<int, float>> result;
    auto mod = processor.modulator (modulator);
    // A modulator that does not exist gives an empty list, the same as one without links. A test
    // that cares about the difference checks the modulator first.
    for (int i = 0; mod != nullptr && i < mod->getNumLinks(); ++i)
    {
        const auto link = mod->getLink (i);
        result.emplace_back (processor.params.indexOf (link.target.get()), link.amount);
    }
    return result;
}
} // namespace

TEST_F (ProcessorStateTest, BlobLayoutAndRoundTrip)
{
    StateTestProcessor source ("Multi Band EQ");
    source.meta.setProperty ("name", "Warm Pad", nullptr).setProperty ("pack", "User", nullptr);
    source.meta.appendChild (juce::ValueTree ("asset").setProperty ("id", 7, nullptr), nullptr);
    source.setModulatorType (0, 3);
    source.modulator (0)->addLink (&source.param (1), 0.25f);
    source.param (0).setPlainValue (0.3f);
    source.param (1).setPlainValue (0.6f);
    // Parameters 2 and 3 are set here although the session will not contain them. The target gets
    // other values further down, so a restore that touched them would be noticed.
    source.param (2).setPlainValue (1.0f);
    source.param (3).setPlainValue (0.7f);

    const auto blob = blobOf (source);
    const auto root = readBlob (blob);
    ASSERT_TRUE (root.hasType ("state"));
    EXPECT_EQ (root.getNumProperties(), 2);
    EXPECT_EQ (root["name"].toString(), "Warm Pad");
    EXPECT_EQ (root["pack"].toString(), "User");
    // The session's type is the processor's name without its spaces, here "MultiBandEQ".
    EXPECT_EQ (childTypes (root), juce::StringArray ({ "asset", "MultiBandEQ" }));
    EXPECT_EQ ((int)root.getChild (0)["id"], 7);

    const auto session = root.getChildWithName ("MultiBandEQ");
    // Of the parameters set above, only "Cutoff" and "Res", indices 0 and 1, have a child. The
    // other two leave no trace in the session.
    EXPECT_EQ (childTypes (session), juce::StringArray ({ "intPlugEnabled", "Cutoff", "Res", "inNode", "outNode", "mod0" }));
    EXPECT_EQ ((int)session["numOfMods"], 1);
    EXPECT_EQ ((int)session["numOfMetaMods"], 0);
    EXPECT_EQ ((int)session["numOfMidiMods"], 0);
    EXPECT_EQ (session["loaded_preset"].toString(), "Warm Pad");

    const auto mod0 = session.getChildWithName ("mod0");
    EXPECT_EQ ((int)mod0["modType"], 3);
    const auto link = mod0.getChildWithName ("modLinks").getChildWithName ("link");
    EXPECT_EQ ((int)link["paramIndex"], 1);
    // The amount is stored as a double. 0.25 has an exact binary form, so it survives the way from
    // float without rounding.
    EXPECT_TRUE (link["scalar"].isDouble());
    EXPECT_DOUBLE_EQ ((double)link["scalar"], 0.25);

    StateTestProcessor target ("Multi Band EQ");
    target.param (2).setPlainValue (0.2f);
    target.param (3).setPlainValue (0.4f);
    ASSERT_TRUE (target.restore (blob));

    EXPECT_NEAR (target.param (0).getPlainValue(), 0.3f, 1e-6f);
    // The source had 1.0 and 0.7 for parameters 2 and 3, but the target's own 0.2 and 0.4 stay.
    EXPECT_NEAR (target.param (1).getPlainValue(), 0.6f, 1e-6f);
    EXPECT_NEAR (target.param (2).getPlainValue(), 0.2f, 1e-6f);
    EXPECT_NEAR (target.param (3).getPlainValue(), 0.4f, 1e-6f);
    ASSERT_EQ (target.numModulators(), 1);
    EXPECT_EQ (target.modulator (0)->getModType(), 3);
    EXPECT_EQ (linksOf (target, 0), (std::vector<std::pair<int, float>>{ { 1, 0.25f } }));
}

TEST_F (ProcessorStateTest, OlderNamesAndTheHexForm)
{
    StateTestProcessor source ("Kestro");
    source.param (0).setPlainValue (0.8f);
    const auto session = readBlob (blobOf (source)).getChildWithName ("Kestro");

    juce::ValueTree oldName ("AutoFilter");
    // The type of a ValueTree cannot be changed, so renaming means copying the contents into a new
    // tree.
    oldName.copyPropertiesAndChildrenFrom (session, nullptr);
    juce::ValueTree root ("state");
    root.appendChild (oldName, nullptr);

    StateTestProcessor kestro ("Kestro");
    ASSERT_TRUE (kestro.restoreTree (root));
    EXPECT_NEAR (kestro.param (0).getPlainValue(), 0.8f, 1e-6f);

    StateTestProcessor other ("Other");
    // Copying a ValueTree shares the same data, and == compares identity. The test below therefore
    // shows that the state tree was not replaced at all.
    const auto stateBefore = other.state;
    // The restore reports success although the session belongs to another processor. The result
    // does not say that something was applied.
    ASSERT_TRUE (other.restoreTree (root));
    EXPECT_EQ (other.state, stateBefore);
    EXPECT_NEAR (other.param (0).getPlainValue(), 0.0f, 1e-6f);

    // The hex may have no separator, a space or another character that is not a hex digit, and
    // must read the same each time.
    for (const auto* separator : { "", " ", "x" })
    {
        juce::ValueTree hexRoot ("state");
        // In this form the root has no session child; a "state" property holds the session itself
        // as text.
        hexRoot.setProperty ("state", toHex (session, separator), nullptr);
        StateTestProcessor fromHex ("Kestro");
        ASSERT_TRUE (fromHex.restoreTree (hexRoot)) << separator;
        EXPECT_NEAR (fromHex.param (0).getPlainValue(), 0.8f, 1e-6f) << separator;
        EXPECT_TRUE (fromHex.state.isEquivalentTo (session) || fromHex.state.hasType ("Kestro"));
    }
}

TEST_F (ProcessorStateTest, OlderModulatorLayouts)
{
    const auto sessionWith = [] (const std::function<void (juce::ValueTree&)>& fill)
    {
        juce::ValueTree session ("TestSynth");
        fill (session);
        return wrap (session);
    };
    // In this older layout a parameter lists one amount per modulator. On "Res", which is
    // parameter 1, "0.5 0 0.25" means 0.5 from modulator 0 and 0.25 from modulator 2; the zero
    // makes no link.
    const auto scalars = [] (juce::ValueTree& s)
    { s.appendChild (juce::ValueTree ("Res").setProperty ("mod_scalars", "0.5 0 0.25", nullptr), nullptr); };

    {
        StateTestProcessor p;
        ASSERT_TRUE (p.restoreTree (sessionWith (scalars)));
        // The session gives no count, so the four default modulators are there, more than the
        // three amounts call for.
        ASSERT_EQ (p.numModulators(), 4);
        EXPECT_EQ (linksOf (p, 0), (std::vector<std::pair<int, float>>{ { 1, 0.5f } }));
        EXPECT_TRUE (linksOf (p, 1).empty());
        EXPECT_EQ (linksOf (p, 2), (std::vector<std::pair<int, float>>{ { 1, 0.25f } }));
    }
    {
        StateTestProcessor p;
        ASSERT_TRUE (p.restoreTree (sessionWith (
            [&] (juce::ValueTree& s)
            {
                scalars (s);
                juce::ValueTree links ("modLinks");
                links.appendChild (juce::ValueTree ("link").setProperty ("paramIndex", 1, nullptr).setProperty ("scalar", 0.7, nullptr), nullptr);
                juce::ValueTree mod0 ("mod0");
                mod0.setProperty ("modType", 3, nullptr).appendChild (links, nullptr);
                s.appendChild (mod0, nullptr);
            })));
        // When both layouts are present, the links stored with the modulator win. The older 0.5 is
        // neither added to 0.7 nor kept as a second link.
        EXPECT_EQ (linksOf (p, 0), (std::vector<std::pair<int, float>>{ { 1, 0.7f } }));
    }

    // Without a stored "modType" the kind follows from the children. "Steps" alone gives 4, but
    // together with "Phase" it gives 1, so "Phase" has to be looked for first.
    const std::pair<juce::StringArray, int> contentKinds[] = { { { "Steps" }, 4 }, { { "Phase", "Steps" }, 1 }, { { "Attack" }, 3 } };
    for (const auto& [children, kind] : contentKinds)
    {
        StateTestProcessor p;
        ASSERT_TRUE (p.restoreTree (sessionWith (
            [&children] (juce::ValueTree& s)
            {
                juce::ValueTree mod1 ("mod1");
                for (const auto& c : children)
                    mod1.appendChild (juce::ValueTree (c), nullptr);
                s.appendChild (mod1, nullptr);
            })));
        EXPECT_EQ (p.modulator (1)->getModType(), kind) << children.joinIntoString (",");
    }
}

TEST_F (ProcessorStateTest, BuiltInModulatorKeepsItsKindAndModulatorCountsAreBounded)
{
    {
        StateTestProcessor p;
        p.setModulatorType (0, 2);
        // A built-in modulator belongs to the processor. The session below asks for kind 3 with
        // one link, yet it stays kind 2 and the link is dropped.
        p.modulator (0)->isBuiltIn = true;
        juce::ValueTree session ("TestSynth");
        juce::ValueTree links ("modLinks");
        links.appendChild (juce::ValueTree ("link").setProperty ("paramIndex", 1, nullptr).setProperty ("scalar", 0.5, nullptr), nullptr);
        session.setProperty ("numOfMods", 1, nullptr);
        juce::ValueTree mod0 ("mod0");
        mod0.setProperty ("modType", 3, nullptr).appendChild (links, nullptr);
        session.appendChild (mod0, nullptr);
        ASSERT_TRUE (p.restoreTree (wrap (session)));
        EXPECT_EQ (p.modulator (0)->getModType(), 2);
        EXPECT_EQ (p.modulator (0)->getNumLinks(), 0);
    }

    // A missing count means the default of 4, while a stored 0 really means none. The largest int
    // is cut to 256, so a damaged blob cannot make the load create billions of modulators.
    const std::pair<juce::var, int> counts[] = { { juce::var(), 4 }, { 0, 0 }, { 2147483647, 256 } };
    for (const auto& [stored, expected] : counts)
    {
        StateTestProcessor p;
        juce::ValueTree session ("TestSynth");
        session.appendChild (juce::ValueTree ("Cutoff"), nullptr);
        // A void value stands for the property being absent, which is not the same case as a count
        // of 0.
        if (! stored.isVoid())
            session.setProperty ("numOfMods", stored, nullptr);
        ASSERT_TRUE (p.restoreTree (wrap (session)));
        EXPECT_EQ (p.numModulators(), expected);
    }
}

TEST_F (ProcessorStateTest, EnabledIsRestoredOnlyOnNonMasters)
{
    StateTestProcessor source;
    source.getEnabledParam().setPlainValue (0.0f);
    // The same blob goes to both processors, so the difference below comes from the master role
    // alone.
    const auto blob = blobOf (source);

    StateTestProcessor effect;
    ASSERT_TRUE (effect.restore (blob));
    EXPECT_EQ (effect.getEnabledParam().getPlainValue(), 0.0f);

    StateTestProcessor master;
    master.setAsMasterProcessor (true);
    ASSERT_TRUE (master.restore (blob));
    // The blob says 0, but a master keeps its "Enabled" at 1.
    EXPECT_EQ (master.getEnabledParam().getPlainValue(), 1.0f);

    // The callback never ran, yet the load ended, and told the host what changed.
    EXPECT_TRUE (master.sawLatency.load());
    EXPECT_TRUE (master.sawParameterInfo.load());
    EXPECT_TRUE (master.sawProgram.load());
    // A load is not announced as a change of non-parameter state.
    EXPECT_FALSE (master.sawNonParameterState.load());
}

TEST_F (ProcessorStateTest, MetadataFromBlobs)
{
    StateTestProcessor p;
    auto session = p.buildSessionTree (false);
    // No preset name is set in the metadata, so the property is left out instead of being stored
    // empty.
    EXPECT_FALSE (session.hasProperty ("loaded_preset"));

    for (int id : { 1, 2 })
    {
        StateTestProcessor source;
        source.meta.appendChild (juce::ValueTree ("asset").setProperty ("id", id, nullptr), nullptr);
        ASSERT_TRUE (p.restore (blobOf (source)));
    }
    // Assets pile up over several loads, and the newest goes to the front: after id 1 and then id
    // 2 the order is 2, 1.
    ASSERT_EQ (p.meta.getNumChildren(), 2);
    EXPECT_EQ ((int)p.meta.getChild (0)["id"], 2);
    EXPECT_EQ ((int)p.meta.getChild (1)["id"], 1);

    StateTestProcessor source;
    source.meta.setProperty ("name", "Default", nullptr);
    ASSERT_TRUE (p.restore (blobOf (source)));
    // Metadata with the name "Default" is marked as owned when it is loaded.
    EXPECT_TRUE ((bool)p.meta["owned"]);
}

TEST_F (ProcessorStateTest, UnreadableBlobsChangeNothing)
{
    StateTestProcessor p;
    p.meta.setProperty ("name", "Keep", nullptr);
    // The metadata is compared by content and so needs a deep copy. The state is compared by
    // identity, for which the shared handle on the next line is enough.
    const auto metaBefore = p.meta.createCopy();
    const auto stateBefore = p.state;

    std::vector<juce::MemoryBlock> blobs;
    blobs.emplace_back();
    // The length is given because the text begins with a zero byte. As a C string it would be
    // empty.
    blobs.emplace_back ("\0state", 6);
    {
        juce::MemoryOutputStream out;
        out.writeString ("state");
        out.writeCompressedInt (1);
        out.writeString ("a");
        out.writeCompressedInt (6);
        out.writeByte (7);
        // The property ends in a length of 0x7fffffff with nothing behind it. A reader that
        // reserved memory or looped by that number would fail long before it noticed the end of
        // the data.
        out.writeCompressedInt (0x7fffffff);
        blobs.push_back (out.getMemoryBlock());
    }
    {
        juce::MemoryOutputStream out;
        // Nests 100000 trees, each the one child of the one before. A reader that calls itself for
        // each level without a limit would run out of stack.
        for (int i = 0; i < 100000; ++i)
        {
            out.writeString ("state");
            out.writeCompressedInt (0);
            out.writeCompressedInt (1);
        }
        out.writeString ("leaf");
        out.writeCompressedInt (0);
        out.writeCompressedInt (0);
        blobs.push_back (out.getMemoryBlock());
    }

    for (const auto& blob : blobs)
    {
        p.setStateInformation (blob.getData(), (int)blob.getSize());
        // Gives a load that was started by mistake time to show up, so that the checks below mean
        // something.
        ql::test::pumpMessages (20);
        EXPECT_TRUE (p.meta.isEquivalentTo (metaBefore));
        EXPECT_EQ (p.state, stateBefore);
        EXPECT_FALSE (p.getLoadSaveThread().isThreadRunning());
    }
    // Not one of the blobs got as far as loading a session.
    EXPECT_EQ (p.sessionLoads.load(), 0);
}

// A view holds the session tree it read while the load-save thread restores that session: the load fills in what
// the tree lacks (modulator, parameter and strip children) on a copy of its own and publishes the copy whole.
TEST_F (ProcessorStateTest, ASessionLoadLeavesTheTreeAReaderHoldsAsItWas)
{
    struct TreeWatcher : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++changes; }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++changes; }
        // Atomic because listeners are called on the thread that changes the tree, which here
        // could be the load-save thread.
        std::atomic<int> changes{ 0 };
    };

    juce::ValueTree session ("TestSynth");
    // Two modulators are announced but have no children, and "Res" is missing too. These are gaps
    // the load has to fill.
    session.setProperty ("numOfMods", 2, nullptr);
    session.appendChild (juce::ValueTree ("Cutoff").setProperty ("value", 0.7, nullptr), nullptr);
    juce::MemoryOutputStream out;
    wrap (session).writeToStream (out);

    StateTestProcessor p;
    p.setStateInformation (out.getData(), (int)out.getDataSize());
    // Taken before the load is waited for, so this is the tree as it was read from the host's
    // bytes.
    auto held = p.getStateTree();
    ASSERT_TRUE (held.isEquivalentTo (session));
    // A deep copy for comparison, since "held" itself would show any change made to the tree.
    const auto before = held.createCopy();
    TreeWatcher watcher;
    held.addListener (&watcher);

    ASSERT_TRUE (p.settle());
    held.removeListener (&watcher);
    EXPECT_EQ (watcher.changes.load(), 0);
    EXPECT_TRUE (held.isEquivalentTo (before));
    EXPECT_NEAR (p.param (0).getPlainValue(), 0.7f, 1e-6f);

    const auto loaded = p.getStateTree();
    auto types = childTypes (loaded);
    // Sorted without regard to case, because the order in which missing children are filled in is
    // not part of the test. That is why "Res" comes last.
    types.sort (true);
    EXPECT_EQ (types, juce::StringArray ({ "Cutoff", "inNode", "intPlugEnabled", "mod0", "mod1", "outNode", "Res" }))
        << types.joinIntoString (" ");
    EXPECT_FALSE (p.hasUnsavedChanges());

    // The host reads back what it handed over.
    juce::MemoryBlock blob;
    // The loaded tree now has more children than the host sent, yet the host gets its own bytes
    // back and not a new serialization.
    p.getStateInformation (blob);
    EXPECT_TRUE (blob.matches (out.getData(), out.getDataSize()));
}

TEST_F (ProcessorStateTest, MetaModulatorsTravelWithTheirLinks)
{
    StateTestProcessor source;
    source.getOrCreateMetaMod()->addLink (&source.param (0), 0.5f);
    const auto blob = blobOf (source);
    EXPECT_EQ ((int)readBlob (blob).getChildWithName ("TestSynth")["numOfMetaMods"], 1);

    StateTestProcessor target;
    // The target starts with two meta modulators and the blob holds one, so the restore has to
    // remove as well as fill.
    target.getOrCreateMetaMod();
    target.getOrCreateMetaMod();
    ASSERT_TRUE (target.restore (blob));

    auto& metaMods = target.getModulatorHost().getModulators (ModulatorHost::meta);
    ASSERT_EQ (metaMods.size(), 1);
    ASSERT_EQ (metaMods[0]->getNumLinks(), 1);
    // The link must point at the target's own parameter, not at the source's, which is a different
    // object.
    EXPECT_EQ (metaMods[0]->getLink (0).target.get(), &target.param (0));
    EXPECT_FLOAT_EQ (metaMods[0]->getLink (0).amount, 0.5f);
}

// A host reads the state back at once after setting it (saving a project it just opened, duplicating a track):
// before the load has started, while it is held up at the processor lock, and after it has finished, it gets
// the bytes it set. Reading the state never cuts the load short, so the modulators and links are all restored.
TEST_F (ProcessorStateTest, AStateSetIsTheStateGotWhetherOrNotItsLoadHasRun)
{
    StateTestProcessor source;
    source.meta.setProperty ("name", "Warm Pad", nullptr);
    source.setModulatorType (0, 3);
    source.modulator (0)->addLink (&source.param (1), 0.25f);
    source.modulator (0)->addLink (&source.param (0), -0.5f);
    source.param (0).setPlainValue (0.3f);
    source.param (1).setPlainValue (0.6f);
    const auto blob = blobOf (source);

    StateTestProcessor target;
    ASSERT_TRUE (target.settle());
    // If the two states were already equal, the comparisons below would pass without proving
    // anything.
    ASSERT_NE (blobOf (target), blob);

    // Lets the lock holder see a stop request. If reading the state did cancel the load, the lock
    // would be freed and the missing links would fail the test, instead of the two threads waiting
    // for each other.
    auto& job = target.getLoadSaveThread();
    {
        // The holder lets go when it is told to, or when something asks the load job to stop.
        ql::test::LockHolder holder (target.getProcessorLock(), [&job] { return job.threadShouldExit(); });
        target.setStateInformation (blob.getData(), (int)blob.getSize());
        EXPECT_EQ (blobOf (target), blob) << "before the load started";

        // From here on the load is running but held up at the processor lock, which is the second
        // of the three moments tested.
        ASSERT_TRUE (ql::test::pumpUntil ([&job] { return job.isThreadRunning(); }));
        EXPECT_EQ (blobOf (target), blob) << "while the load waits";
        // The session tree built during the wait already shows the modulator kind that was set,
        // although it has not been applied yet.
        EXPECT_EQ (target.buildSessionTree (false).getChildWithName ("mod0").getProperty ("modType"), juce::var (3));
    }
    // The holder went out of scope with the block above, so the load can take the lock and finish.
    ASSERT_TRUE (target.settle());
    EXPECT_EQ (blobOf (target), blob) << "after the load";

    EXPECT_FLOAT_EQ (target.param (0).getPlainValue(), 0.3f);
    EXPECT_FLOAT_EQ (target.param (1).getPlainValue(), 0.6f);
    ASSERT_NE (target.modulator (0), nullptr);
    EXPECT_EQ (target.modulator (0)->getModType(), 3);
    // Links are compared by parameter index, since the two processors have different parameter
    // objects.
    EXPECT_EQ (linksOf (target, 0), linksOf (source, 0));
    EXPECT_EQ (linksOf (target, 0).size(), 2u);

    // Once loaded, the state follows the parameters again.
    target.param (0).setPlainValue (0.9f);
    // The stored bytes are handed back until something changes; an edit after the load makes the
    // state be written anew.
    EXPECT_NE (blobOf (target), blob);
}

// A tree with one empty binary property, set twice as hosts do: the second set copies the first's properties
// over, which must not compare two empty blocks through a null data pointer. The empty block arrives as an
// empty string, and no tree the reader hands on holds one.
TEST_F (ProcessorStateTest, AnEmptyBinaryPropertySetTwiceArrivesAsAnEmptyString)
{
    const juce::uint8 bytes[] = { 0x23, 0x4f, 0x01, 0x00, 0x01, 0x01, 0x27, 0x00, 0x01, 0x01, 0x08, 0x00, 0x01 };
    const auto read = SafeValueTreeReader::readFromData (bytes, sizeof (bytes));
    ASSERT_TRUE (read.isValid());
    ASSERT_TRUE (read.hasProperty ("'"));
    EXPECT_FALSE (read.getProperty ("'").isBinaryData());
    EXPECT_EQ (read.getProperty ("'").toString(), juce::String());

    StateTestProcessor p;
    for (int round = 0; round < 2; ++round)
    {
        p.setStateInformation (bytes, (int) sizeof (bytes));
        // Waits in each round, so the second set meets the properties left by the first one
        // instead of overtaking it.
        ASSERT_TRUE (p.settle()) << round;
    }
    EXPECT_TRUE (p.meta.hasProperty ("'"));
    EXPECT_FALSE (p.meta.getProperty ("'").isBinaryData());

    // Inside arrays too.
    juce::ValueTree tree ("state");
    // The 3 after the empty block shows that the block is replaced in place and the other elements
    // keep their position and value.
    tree.setProperty ("list", juce::Array<juce::var> { juce::var (juce::MemoryBlock()), juce::var (3) }, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    const auto list = SafeValueTreeReader::readFromData (out.getData(), out.getDataSize()).getProperty ("list");
    ASSERT_TRUE (list.isArray());
    EXPECT_EQ (list[0], juce::var (juce::String()));
    EXPECT_EQ (list[1], juce::var (3));
}
