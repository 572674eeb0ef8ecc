/*
 * Turns a stored filter type id into a newly allocated model, returned through the FilterTopology
 * base and owned by the caller. It includes the headers of the concrete models, so code that only
 * creates and drives filters can work from the base interface. The model comes back unprepared,
 * and the caller still has to run the prepare, reset and mode sequence described there before
 * processing.
 */
#include "filters/AdvancedComb.h"
#include "filters/BiquadFilter.h"
#include "filters/CleanSVF.h"
#include "filters/CombResonator.h"
#include "filters/FilterTopology.h"
#include "filters/FormantFilter.h"
#include "filters/Korg35Filter.h"
#include "filters/LadderFilter.h"
#include "filters/LinearSVF.h"
#include "filters/MirrorFilters.h"
#include "filters/MorphFilter.h"
#include "filters/MultiPeakFilter.h"
#include "filters/OberheimFilter.h"
#include "filters/QuorranFilter.h"
#include "filters/SallenKeyFilter.h"
#include "filters/SaturatedSVF.h"
#include "filters/SaturatedStageSVF.h"
#include "filters/UnifiedSVF.h"

std::unique_ptr<FilterTopology> createFilterTopology (int32_t typeId)
{
    // The unsigned cast sends negative ids to the default: -1 becomes 4294967295, which matches no
    // label. The ids are all non-negative, so the cast leaves valid ones unchanged.
    switch (static_cast<uint32_t> (typeId))
    {
        case FilterTypeIds::saturatedSVF: return std::make_unique<SaturatedSVF>();
        case FilterTypeIds::saturatedStageSVF: return std::make_unique<SaturatedStageSVF>();
        case FilterTypeIds::unifiedSVF: return std::make_unique<UnifiedSVF>();
        case FilterTypeIds::oberheim: return std::make_unique<OberheimFilter>();
        case FilterTypeIds::korg35: return std::make_unique<Korg35Filter>();
        case FilterTypeIds::biquad: return std::make_unique<BiquadFilter>();
        case FilterTypeIds::sallenKey: return std::make_unique<SallenKeyFilter>();
        case FilterTypeIds::multiPeak: return std::make_unique<MultiPeakFilter>();
        case FilterTypeIds::combResonator: return std::make_unique<CombResonator>();
        case FilterTypeIds::advancedComb: return std::make_unique<AdvancedComb>();
        case FilterTypeIds::ladder: return std::make_unique<LadderFilter>();
        case FilterTypeIds::modernLadder: return std::make_unique<ModernLadderFilter>();
        case FilterTypeIds::linearSVF: return std::make_unique<LinearSVF>();
        case FilterTypeIds::quorran: return std::make_unique<QuorranFilter>();
        case FilterTypeIds::formant: return std::make_unique<FormantFilter>();
        case FilterTypeIds::mirrorSVF: return std::make_unique<MirrorSVF>();
        case FilterTypeIds::skewedMirror: return std::make_unique<SkewedMirror>();
        case FilterTypeIds::morph: return std::make_unique<MorphFilter>();
        // Shares its return with the default, so an unknown id, 19 for instance, still yields a
        // working object and callers need no null check.
        case FilterTypeIds::cleanSVF:
        default: return std::make_unique<CleanSVF>();
    }
}
