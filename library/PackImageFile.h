#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

// Pack artwork in the download cache is written by downloads that may still run, break off or serve
// anything at all: these checks decide whether a file is an image worth decoding.

// False for a missing, empty, unopenable or too short file, and for a PNG (by signature, or by ".png" without
// a known signature) whose last 12 bytes hold no "IEND" chunk or a JPEG (signature, or ".jpg"/".jpeg") that
// does not end in FF D9. Any other file is taken as complete.
bool isCompleteImageFile (const juce::File& file);

// The pixel size a PNG (IHDR) or JPEG (first SOF marker) header declares; empty when the header cannot be read.
std::optional<juce::Rectangle<int>> declaredImageSize (const juce::File& file);

// Pack images larger than this on either side are never decoded.
constexpr int maxPackImageSide = 4096;

// Decodes a pack image only when the file is a readable picture file whose header declares at most
// maxPackImageSide pixels on each side; a null image otherwise.
juce::Image loadPackImage (const juce::File& file);
