#include "filters/CleanSVF.h"
#include "filters/FilterTopology.h"
#include "filters/LinearSVF.h"

std::unique_ptr<FilterTopology> createFilterTopology (int32_t typeId)
{
    switch (static_cast<uint32_t> (typeId))
    {
        case FilterTypeIds::linearSVF: return std::make_unique<LinearSVF>();
        // The other models of ids 1 .. 12 and 14 .. 18 fill in their rows as they arrive; until then those ids
        // build the fallback, like every id outside the table.
        case FilterTypeIds::cleanSVF:
        default: return std::make_unique<CleanSVF>();
    }
}
