/*
 * Supplies the saturating models with a shared table of roots and with mode weights that fall back
 * to low-pass.
 */
#include "filters/FilterSaturation.h"

#include "filters/StateVariableCascade.h"

#include <cmath>

namespace
{
struct PowerTableHolder
{
    FilterPowerTable table{};

    PowerTableHolder() noexcept
    {
        for (int r = 0; r < 8; ++r)
        {
            const float exponent = 1.0f / (float)(r + 1);
            for (int j = 0; j < 256; ++j)
            {
                // Runs from 0.1 at j = 0 to 20 at j = 255, so row 1 holds square roots from about
                // 0.316 to 4.47.
                const float x = (float)j / 255.0f * 19.9f + 0.1f;
                table[r][j] = std::pow (x, exponent);
            }
        }
    }
};
} // namespace

const FilterPowerTable& getFilterPowerTable() noexcept
{
    static const PowerTableHolder holder;
    return holder.table;
}

void setLowPassDefaultModeMix (FilterTopology& model, int32_t mode) noexcept
{
    setStateVariableModeMix (model,
                             mode >= FilterModes::lowPass && mode <= FilterModes::peak ? mode : FilterModes::lowPass);
    // Stored after the mix so the requested value stays: mode 9 is mixed as low-pass but reads
    // back as 9.
    model.filterMode = mode;
}
