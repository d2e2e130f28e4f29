// Colours in the component library's style.
#pragma once

#include <cstdint>

class QColor;

// A colour value: red in the lowest byte, then green, then blue.
using TColor = uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clGreen = 0x008000;
constexpr TColor clWhite = 0xFFFFFF;
// The system colours, fixed at the values of the classic desktop scheme.
constexpr TColor clBtnFace = 0xF0F0F0;
constexpr TColor clWindowText = 0x000000;

QColor ToQColor(TColor color);
