/*
 * Keeps four knob drawings as SVG string literals and hands them out by layer number. getSvg and
 * getViewBoxSize number the layers alike, so a change of order or size has to be made in both.
 */
#include "ui/KnobArtwork.h"

namespace
{
// A ring 16 wide between radii 78 and 62. Its ends lie 45 degrees either side of straight down:
// 80.5 - 78 x 0.7071 gives 25.35.
const char* const track = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="161" height="160" viewBox="0 0 161 160">
<path fill="#FFFFFF" d="M 25.35 135.65 A 78 78 0 1 1 135.65 135.65 L 124.34 124.34 A 62 62 0 1 0 36.66 124.34 Z"/>
</svg>)svg";

// The rim's stroke of 32 around radius 50.5 reaches 66.5, just the view box's edge; the inner
// circle then covers its inner part.
const char* const body = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="133" height="133" viewBox="0 0 133 133">
<defs>
<radialGradient id="bodyFill" gradientUnits="userSpaceOnUse" cx="52" cy="46" r="72">
<stop offset="0" stop-color="#A8A8A8"/><stop offset="1" stop-color="#303030"/>
</radialGradient>
<linearGradient id="bodyRim" gradientUnits="userSpaceOnUse" x1="66.5" y1="0" x2="66.5" y2="133">
<stop offset="0" stop-color="#D0D0D0"/><stop offset="1" stop-color="#383838"/>
</linearGradient>
<linearGradient id="innerRim" gradientUnits="userSpaceOnUse" x1="66.5" y1="20" x2="66.5" y2="113">
<stop offset="0" stop-color="#707070"/><stop offset="1" stop-color="#202020"/>
</linearGradient>
</defs>
<circle cx="66.5" cy="66.5" r="50.5" fill="url(#bodyFill)" stroke="url(#bodyRim)" stroke-width="32"/>
<circle cx="66.5" cy="66.5" r="46" fill="#444444" stroke="url(#innerRim)" stroke-width="1"/>
<rect x="63" y="3" width="7" height="17" rx="3" fill="#EEEEFF"/>
</svg>)svg";

// Both circles run the same way round, so only the even-odd rule leaves the hole open.
const char* const bezel = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="133" height="133" viewBox="0 0 133 133">
<defs>
<linearGradient id="bezelFill" gradientUnits="userSpaceOnUse" x1="66.5" y1="0" x2="66.5" y2="133">
<stop offset="0" stop-color="#F0F0F0"/><stop offset="0.45" stop-color="#606060"/><stop offset="1" stop-color="#181818"/>
</linearGradient>
</defs>
<path fill="url(#bezelFill)" fill-rule="evenodd" d="M 0 66.5 A 66.5 66.5 0 1 0 133 66.5 A 66.5 66.5 0 1 0 0 66.5 Z M 21 66 A 46 46 0 1 0 113 66 A 46 46 0 1 0 21 66 Z"/>
</svg>)svg";

// The last rectangle repeats the body's indicator, so the two must be moved together to stay
// aligned.
const char* const glow = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="133" height="133" viewBox="0 0 133 133">
<defs>
<radialGradient id="glowA" gradientUnits="userSpaceOnUse" cx="66.5" cy="11.5" r="16">
<stop offset="0" stop-color="#FFFFFF"/><stop offset="1" stop-color="#FFFFFF" stop-opacity="0"/>
</radialGradient>
<radialGradient id="glowB" gradientUnits="userSpaceOnUse" cx="66.5" cy="14" r="14">
<stop offset="0" stop-color="#DDEEFF"/><stop offset="1" stop-color="#DDEEFF" stop-opacity="0"/>
</radialGradient>
</defs>
<rect x="53" y="-3" width="27" height="30" rx="3" fill="url(#glowA)" fill-opacity="0.35"/>
<rect x="53" y="0" width="27" height="30" rx="3" fill="url(#glowB)" fill-opacity="0.35"/>
<rect x="63" y="3" width="7" height="17" rx="3" fill="#EEEEFF"/>
</svg>)svg";
} // namespace

namespace KnobArtwork
{
// The texts last as long as the program, and an unknown layer gives an empty text, not null.
const char* getSvg (int layer)
{
    switch (layer)
    {
        case 0: return track;
        case 1: return body;
        case 2: return bezel;
        case 3: return glow;
        default: return "";
    }
}

// This is the width; the track's height is 160.
float getViewBoxSize (int layer)
{
    return layer == 0 ? 161.0f : 133.0f;
}
} // namespace KnobArtwork
