// Runs the stand-in web service on 127.0.0.1 and prints its port, so that the standalone program can be
// pointed at it by hand ("webServiceBase" = http://127.0.0.1:<port>/). Traces method, path and field names.
#include "../StandInService.h"

#include <csignal>
#include <iostream>

namespace
{
volatile std::sig_atomic_t keepRunning = 1;
void onSignal (int) { keepRunning = 0; }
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
    if (argc > 1)
        service.setMediaFolder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    service.setTrace ([] (const juce::String& line) { std::cout << line << std::endl; });

    std::cout << "port " << service.getPort() << "\n" << service.getBaseUrl() << std::endl;
    while (keepRunning)
        juce::Thread::sleep (100);
    return 0;
}
