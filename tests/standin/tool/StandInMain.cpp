// Runs the stand-in web service on 127.0.0.1 and prints its port, so that the standalone program can be
// pointed at it by hand ("webServiceBase" = http://127.0.0.1:<port>/). Traces method, path and field names.
//
//   quillon_standin_service [media folder] [--reply PATH FILE]... [--fault KIND MS PATH]...
//
// --reply answers every request to PATH (no leading "/") with the contents of FILE, status 200.
// --fault gives every request to paths starting with PATH a fault: delay (headers after MS), trickle (the body
// spread over MS), stall (no answer) or endless (a huge body trickling for MS).
#include "../StandInService.h"

#include <csignal>
#include <iostream>
#include <map>

namespace
{
volatile std::sig_atomic_t keepRunning = 1;
void onSignal (int) { keepRunning = 0; }

bool faultNamed (const juce::String& name, ql::test::StandInService::Fault& fault)
{
    using Fault = ql::test::StandInService::Fault;
    static const std::map<juce::String, Fault> kinds { { "delay", Fault::delayHeaders },
                                                       { "trickle", Fault::trickleBody },
                                                       { "stall", Fault::stall },
                                                       { "endless", Fault::endlessTrickle } };
    const auto found = kinds.find (name);
    if (found == kinds.end())
        return false;
    fault = found->second;
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);

    ql::test::StandInService service;
    if (service.getPort() == 0)
    {
        std::cerr << "could not listen on 127.0.0.1\n";
        return 1;
    }
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--reply" && i + 2 < argc)
        {
            const auto file = cwd.getChildFile (argv[i + 2]);
            if (! file.existsAsFile())
            {
                std::cerr << "no file " << file.getFullPathName() << "\n";
                return 1;
            }
            service.setReply (argv[i + 1], 200, file.loadFileAsString());
            i += 2;
        }
        else if (arg == "--fault" && i + 3 < argc)
        {
            ql::test::StandInService::Fault fault;
            if (! faultNamed (argv[i + 1], fault))
            {
                std::cerr << "unknown fault " << argv[i + 1] << "\n";
                return 1;
            }
            service.setFault (fault, -1, juce::String (argv[i + 2]).getIntValue(), 500, argv[i + 3]);
            i += 3;
        }
        else if (! arg.startsWith ("--"))
        {
            service.setMediaFolder (cwd.getChildFile (arg));
        }
        else
        {
            std::cerr << "usage: " << argv[0] << " [media folder] [--reply PATH FILE]... [--fault KIND MS PATH]...\n";
            return 1;
        }
    }
    service.setTrace ([] (const juce::String& line) { std::cout << line << std::endl; });

    std::cout << "port " << service.getPort() << "\n" << service.getBaseUrl() << std::endl;
    while (keepRunning)
        juce::Thread::sleep (100);
    return 0;
}
