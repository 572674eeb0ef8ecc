// The scanner child's two messages against the real program: a coordinator of the test's own launches the built
// standalone program with the scanner id and sends raw requests; and the child's start-up in process.
#include "rack/PluginScannerWorker.h"
#include "rack/ScannerTestSupport.h"
#include "framework/CommonConstants.h"

#include <algorithm>
#include <csignal>

using namespace ql::test::rack;

namespace
{
struct ReplyCheck
{
    juce::String text;
    std::unique_ptr<juce::XmlElement> xml;
};

ReplyCheck readReply (const juce::MemoryBlock& block)
{
    ReplyCheck check;
    check.text = juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());
    check.xml = juce::parseXML (check.text);
    EXPECT_TRUE (check.text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << check.text;
    EXPECT_GT (block.getSize(), 0u);
    if (block.getSize() > 0)
        EXPECT_NE (static_cast<const char*> (block.getData())[block.getSize() - 1], 0);
    EXPECT_NE (check.xml, nullptr);
    if (check.xml != nullptr)
        EXPECT_TRUE (check.xml->hasTagName ("LIST"));
    return check;
}

std::vector<juce::PluginDescription> typesIn (const ReplyCheck& reply)
{
    std::vector<juce::PluginDescription> types;
    if (reply.xml != nullptr)
        for (auto* element : reply.xml->getChildIterator())
        {
            juce::PluginDescription description;
            EXPECT_TRUE (description.loadFromXml (*element));
            types.push_back (description);
        }
    return types;
}

void expectTestPluginReply (const juce::MemoryBlock& block)
{
    const auto types = typesIn (readReply (block));
    ASSERT_EQ (types.size(), 1u);
    EXPECT_EQ (types[0].pluginFormatName, "VST3");
    EXPECT_EQ (types[0].name, "QlTestPlugin");
    EXPECT_FALSE (types[0].isInstrument);
}

// The files the instrument's shared state leaves in the user folder.
juce::StringArray stateFilesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true))
        if (file.hasFileExtension (".settings")
            || juce::StringArray{"user", "plugins.xml", "crashLog"}.contains (file.getFileName()))
            names.add (file.getFullPathName());
    names.sort (false);
    return names;
}
} // namespace

TEST (PluginScannerMessages, TheRealChildAnswersEachRequestAndQuitsWhenItsCoordinatorGoes)
{
    childrenWithoutLeakDetection();
    const auto testPlugin = testPluginBundle().getFullPathName();
    const auto user = userDataFolder();
    const auto filesBefore = stateFilesIn (user);

    auto coordinator = std::make_unique<RecordingCoordinator>();
    ASSERT_TRUE (coordinator->launchWorkerProcess (standaloneProgram(), "QlScanner"));
    const int childPid = coordinator->getWorkerProcessId();
    ASSERT_GT (childPid, 0);
    ASSERT_TRUE (coordinator->waitUntilConnected());

    // VST3, the test plug-in.
    ASSERT_TRUE (coordinator->sendMessageToWorker (scanRequest ("VST3", testPlugin)));
    ASSERT_TRUE (coordinator->waitForReplies (1, 60000));
    auto replies = coordinator->takeReplies();
    ASSERT_EQ (replies.size(), 1u);
    expectTestPluginReply (replies[0]);

    // The child built nothing of the instrument: no user record, settings, plug-in list or crash log.
    EXPECT_EQ (stateFilesIn (user), filesBefore);

    // Extra bytes after the two strings are ignored.
    auto withExtra = scanRequest ("VST3", testPlugin);
    withExtra.append ("xyz", 3);
    ASSERT_TRUE (coordinator->sendMessageToWorker (withExtra));
    ASSERT_TRUE (coordinator->waitForReplies (1, 60000));
    replies = coordinator->takeReplies();
    ASSERT_EQ (replies.size(), 1u);
    expectTestPluginReply (replies[0]);

    // An empty block gets no reply: only the following request is answered. The child answers in order, so a
    // reply to the empty block would come first, and the one after the next request would be one too many.
    ASSERT_TRUE (coordinator->sendMessageToWorker (juce::MemoryBlock()));
    ASSERT_TRUE (coordinator->sendMessageToWorker (scanRequest ("VST3", testPlugin)));
    ASSERT_TRUE (coordinator->waitForReplies (1, 60000));
    replies = coordinator->takeReplies();
    ASSERT_GE (replies.size(), 1u);
    expectTestPluginReply (replies[0]);

    // A format the child does not have: an empty list.
    ASSERT_TRUE (coordinator->sendMessageToWorker (scanRequest ("AU", testPlugin)));
    ASSERT_TRUE (coordinator->waitForReplies (1, 60000));
    replies = coordinator->takeReplies();
    ASSERT_EQ (replies.size(), 1u);
    EXPECT_TRUE (typesIn (readReply (replies[0])).empty());

#if JUCE_PLUGINHOST_VST
    ASSERT_TRUE (dragonflyPlateFile().existsAsFile()) << "dragonfly-reverb-vst is not installed";
    ASSERT_TRUE (coordinator->sendMessageToWorker (scanRequest ("VST", dragonflyPlateFile().getFullPathName())));
    ASSERT_TRUE (coordinator->waitForReplies (1, 60000));
    replies = coordinator->takeReplies();
    ASSERT_EQ (replies.size(), 1u);
    const auto dragonfly = typesIn (readReply (replies[0]));
    ASSERT_EQ (dragonfly.size(), 1u);
    EXPECT_EQ (dragonfly[0].pluginFormatName, "VST");
#endif

    // The program's own VST3 plug-in (this builds an instrument inside the child).
    ASSERT_TRUE (coordinator->sendMessageToWorker (scanRequest ("VST3", quillonVst3Bundle().getFullPathName())));
    ASSERT_TRUE (coordinator->waitForReplies (1, 120000));
    replies = coordinator->takeReplies();
    ASSERT_EQ (replies.size(), 1u);
    const auto quillon = typesIn (readReply (replies[0]));
    ASSERT_EQ (quillon.size(), 1u);
    EXPECT_EQ (quillon[0].name, "Quillon");
    EXPECT_EQ (quillon[0].manufacturerName, "Pellowick Software");
    EXPECT_EQ (quillon[0].version, "9.40");
    EXPECT_FALSE (quillon[0].isInstrument);

    // Without its coordinator the child quits by itself, cleanly.
    coordinator.reset();
    // The child has an instrument to take down (it examined the program's own plug-in): the wait is only a cap.
    const int status = ql::test::waitForChildExit (childPid, 180000);
    if (status == -1)
    {
        kill (childPid, SIGKILL);
        ql::test::waitForChildExit (childPid, 5000);
    }
    EXPECT_EQ (status, 0);
}

TEST (PluginScannerMessages, StartingTheWorkerNeedsTheCoordinatorsArgument)
{
    EXPECT_FALSE (startPluginScannerWorker ("--unknown x"));
    EXPECT_FALSE (startPluginScannerWorker (""));
    EXPECT_EQ (scannerWorker, nullptr);

    // The coordinator's argument, caught by a stand-in child that only records it.
    RecordingCoordinator coordinator;
    ql::test::RecordedWorkerArgument recorded (coordinator, "QlScanner");
    const auto argument = recorded.argument;
    EXPECT_TRUE (argument.startsWith ("--QlScanner:"));

    struct ReleaseWorker
    {
        ~ReleaseWorker() { scannerWorker.reset(); } // before its coordinator goes
    } releaseWorker;
    ASSERT_TRUE (startPluginScannerWorker (argument));
    ASSERT_NE (scannerWorker, nullptr);

    EXPECT_TRUE (scannerWorker->sendMessageToCoordinator (juce::MemoryBlock ("x", 1)));
}

TEST (PluginScannerMessages, AWorkerThatConnectsLaterThanThePingTimeOutIsStillHeard)
{
    // A child that starts slowly (a large sanitized program on a loaded machine) connects long after its
    // coordinator opened the pipe. The coordinator still reads its first message: the ping time-out counts only
    // once the worker has spoken. The pause stands for the slow start: three ping time-outs of one second.
    RecordingCoordinator coordinator;
    ql::test::RecordedWorkerArgument recorded (coordinator, "QlScanner", 1000);
    ASSERT_TRUE (recorded.argument.startsWith ("--QlScanner:"));
    juce::Thread::sleep (3000);

    struct ReleaseWorker
    {
        ~ReleaseWorker() { scannerWorker.reset(); } // before its coordinator goes
    } releaseWorker;
    ASSERT_TRUE (startPluginScannerWorker (recorded.argument));
    EXPECT_TRUE (coordinator.waitUntilConnected());
    ASSERT_TRUE (scannerWorker->sendMessageToCoordinator (juce::MemoryBlock ("x", 1)));
    EXPECT_TRUE (coordinator.waitForReplies (1, 120000));
}
