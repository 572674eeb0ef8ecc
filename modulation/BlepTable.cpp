/*
 * Resamples one kernel per cutoff, copies it out as a step residual and integrates that into a
 * ramp residual; the set is built once and then shared by reference.
 */
#include "modulation/BlepTable.h"

#include "modulation/MinBlepKernel.h"

const BlepTable::Entries& BlepTable::get()
{
    static const Entries entries = build();
    return entries;
}

BlepTable::Entries BlepTable::build()
{
    Entries entries;

    for (int i = 0; i < numEntries; ++i)
    {
        MinBlepKernel kernel;
        kernel.oversampleFactor = oversampleFactor;
        // The narrowest entry lies below setCutoff's lower limit: its cutoff is set as it is.
        kernel.cutoff = cutoffs[(size_t) i];
        kernel.resample();

        auto& entry = entries[(size_t) i];
        const auto length = kernel.getLength();
        const auto* source = kernel.getKernel().getReadPointer (0);

        entry.length = length;
        entry.step.assign (source, source + length);

        // The gain falls linearly from 1: a length of 100 fades from sample 90, with gains 1.0,
        // 0.9 and so on down to 0.1.
        const auto fade = fadeStart (length);
        for (int j = fade; j < length; ++j)
            entry.step[(size_t) j] *= 1.0f - (float) (j - fade) / (float) (length - fade);

        std::vector<double> ramp ((size_t) length, 0.0);
        for (int j = 1; j < length; ++j)
            ramp[(size_t) j] = ramp[(size_t) (j - 1)] + 0.5 * ((double) entry.step[(size_t) (j - 1)] + entry.step[(size_t) j]);

        // The trapezoidal sum rarely ends at 0, so a straight line from 0 to its end value is
        // subtracted. A single sample skips the division by length - 1.
        const auto end = length > 1 ? ramp[(size_t) (length - 1)] : 0.0;
        entry.ramp.resize ((size_t) length);
        for (int j = 0; j < length; ++j)
            entry.ramp[(size_t) j] = (float) (ramp[(size_t) j] - (length > 1 ? j * end / (length - 1) : 0.0));
    }

    return entries;
}
