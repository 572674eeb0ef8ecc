#pragma once

// The audio thread's passes over modulation links take each link's target parameter out of its handle
// (ParamHandle) and go on with the plain pointer. A parameter being deleted on another thread empties its handles
// and then waits, through waitForRunningPasses, until no pass that may have taken it before is still running; passes
// that start later find the handle empty.
//
// A pass is marked by a ModulationPass on its stack; passes may nest. Lock-free and allocation-free.
class ModulationPass
{
public:
    ModulationPass() noexcept;
    ~ModulationPass() noexcept;

    // Returns once every pass running at the call has ended. Returns at once on a thread inside a pass (a
    // parameter deleted by the pass itself).
    static void waitForRunningPasses() noexcept;

    ModulationPass (const ModulationPass&) = delete;
    ModulationPass& operator= (const ModulationPass&) = delete;
};
