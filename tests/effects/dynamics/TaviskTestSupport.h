#pragma once

#include "effects/dynamics/TaviskAP.h"
#include "web/API_Adaptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

// Bank trees and a processor fixture shared by the Tavisk tests.
namespace tavisktest
{
struct StoredPoint
{
    double inDb, outDb;
    int curveType = 0;
};

// A state tree holding one bank of points (in and out levels in dB) under the suffix.
inline juce::ValueTree bankTree (const std::vector<StoredPoint>& points, const juce::String& suffix = {},
                                 juce::ValueTree tree = juce::ValueTree ("state"))
{
    tree.setProperty ("numCntlPoints" + suffix, (int) points.size(), nullptr);
    for (size_t i = 0; i < points.size(); ++i)
    {
        juce::ValueTree child ("cntl" + suffix + juce::String ((int) i));
        juce::ValueTree in ("in_dB"), out ("out_dB");
        in.setProperty ("value", points[i].inDb, nullptr);
        out.setProperty ("value", points[i].outDb, nullptr);
        child.appendChild (in, nullptr);
        child.appendChild (out, nullptr);
        child.setProperty ("curveType", points[i].curveType, nullptr);
        child.setProperty ("curve_y", 0.5, nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

// Both banks straight through (-60, -60) and (0, 0): every level gets 0 dB.
inline const std::vector<StoredPoint> identity{ { -60.0, -60.0 }, { 0.0, 0.0 } };
// Unity below -30 dB, 2:1 above: -30 -> -30, 0 -> -15.
inline const std::vector<StoredPoint> twoToOne{ { -60.0, -60.0 }, { -30.0, -30.0 }, { 0.0, -15.0 } };

inline void loadBothBanks (TaviskAP& tavisk, const std::vector<StoredPoint>& points)
{
    tavisk.loadCurveBank (0, bankTree (points), {});
    tavisk.loadCurveBank (1, bankTree (points, "B"), "B");
}

struct TaviskFixture : ::testing::Test
{
    TaviskFixture()
    {
        API_Adaptor::setServiceBase ("http://127.0.0.1:9/");
        tavisk = std::make_unique<TaviskAP>();
    }

    MidiParam& param (int index) { return *tavisk->params[index]; }
    void set (int index, float plain) { param (index).setPlainValue (plain); }

    void prepare (double rate = 48000.0, int blockSize = 512)
    {
        tavisk->setRateAndBufferSizeDetails (rate, blockSize);
        tavisk->prepareToPlay (rate, blockSize);
    }

    std::unique_ptr<TaviskAP> tavisk;
};
} // namespace tavisktest
