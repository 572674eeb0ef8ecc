// Test main shared by every test executable: each test process runs with its own HOME and
// XDG_CONFIG_HOME in a fresh temporary folder, so no test ever touches the real user's files,
// and with JUCE's message manager initialised on the main thread.
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include "BareXServerAtoms.h"
#include "app/ProcessServices.h"
#include "web/API_Adaptor.h"
#include "PrivateHome.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    // A test that starts this program again for a part of its work names, in QL_TEST_HOME, a home the parts
    // share (a program quit in one and started again in the next finds its files); the starting test removes it.
    std::string home;
    if (const auto* given = std::getenv ("QL_TEST_HOME"); given != nullptr && *given != 0)
        ql::test::useHome (given);
    else
        home = ql::test::makePrivateHome ("quillon-test");
    // Test servers and clients share this process: a peer hanging up mid-write must fail the write, not kill
    // the test run with SIGPIPE.
    std::signal (SIGPIPE, SIG_IGN);
    // No test process, and no program a test starts, finds a sound server that happens to run on the machine
    // (a performer's own, or one left from playing the program by hand), nor starts one: with one, the
    // standalone's transport runs and the window animates, which tests of a resting window do not expect.
    setenv ("JACK_DEFAULT_SERVER", "quillon-tests-without-a-server", 1);
    setenv ("JACK_NO_START_SERVER", "1", 1);
    int result = 1;
    {
        ::testing::InitGoogleTest (&argc, argv);
        if (! GTEST_FLAG_GET (list_tests))
            ql::test::makeBareXServerAtoms();
        juce::ScopedJuceInitialiser_GUI juceInit;
        // JUCE opens its display and reads the desktop settings now, while this process owns them (see
        // BareXServerAtoms.cpp); later it would find no settings once the owner had ended, and fork a settings
        // program instead.
        if (! GTEST_FLAG_GET (list_tests) && std::getenv ("DISPLAY") != nullptr)
            juce::Desktop::getInstance();
        // No test talks to the real service: processors that ask on their own get a refused local connection,
        // and tests that need replies point the client at the stand-in service.
        API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
        // The program's services, as every entry point of the program wires them.
        installProcessServices();
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }
    if (! home.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }
    return result;
}
