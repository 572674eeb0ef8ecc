// libFuzzer's entry points for one target, chosen when the executable is built (QL_FUZZ_TARGET_NAME).
#include "FuzzTarget.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    ql::fuzz::initialiseOnce();
    // libFuzzer ends with exit(), which runs exit handlers and destroys function-local statics in the reverse
    // order of their registration. Building one instrument first creates JUCE's statics and our own (the
    // desktop and its shutdown list, the data folders), so the shutdown registered after it runs before they
    // are gone.
    ql::fuzz::createStaticsOfOneInstrument();
    std::atexit ([] { ql::fuzz::shutdown(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto target = ql::fuzz::targets().at (QL_FUZZ_TARGET_NAME);
    return target (data, size);
}
