#pragma once

#include <complex>

// Maps a spectrum onto numPoints display points spaced on the common mel frequency axis (20 Hz to 20 kHz,
// melFrequencyRange): a triangular filter bank in which point j sums the bin magnitudes between its lower
// and upper neighbours' centre frequencies, weighted 1 at its own centre and falling linearly to 0 at the
// neighbours. The first point mirrors its upper edge below its centre, the last mirrors its lower edge
// above; a single point spans the whole 20 Hz to 20 kHz band.
//
// spectrum holds numBins complex values of a transform of length numBins (bin k at k / (numBins / 2) x
// sampleRate / 2; only bins below numBins / 2 are used). A point whose band holds no bin repeats the value
// of the point before it (0 for the first). With phases given, each point's phase is the angle of its
// weighted complex sum (not written for points without bins). With logScale each value is
// log10 (max (sum, 1e-10)), otherwise the weighted sum itself; a NaN sum counts as 0.
void mapSpectrumToBands (const std::complex<float>* spectrum, int numBins, float* out, int numPoints, float sampleRate,
                         float* phases, bool logScale) noexcept;
