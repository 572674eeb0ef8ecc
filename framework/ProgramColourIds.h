#pragma once

// The program's own colour ids, which its look-and-feel publishes (views name them StyleSheet::ColourIds).
namespace ProgramColourIds
{
enum : int
{
    panel = 10000,
    section = 10001,
    strong = 10002,
    accent = 10005,
    text = 10006,
    secondText = 10007,
    textAccent = 10008,
    control = 10020,
    seed = 10021,
    link = 10023,
    green = 10025,
    yellow = 10028,
    lightBlue = 10029,
    tagFill = 10031,
    tagText = 10032,
    track = 10034
};
} // namespace ProgramColourIds
