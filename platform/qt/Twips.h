// Window and control geometry is kept in twips (1/1440 inch). At 96 dots per inch 15 twips are
// one pixel; Qt scales logical pixels for other densities.
#pragma once

#include <QRect>
#include <QSize>

namespace tunelift::platform::qt {

inline constexpr int kTwipsPerPixel = 15;

constexpr int TwipsToPixels(int twips) {
  return twips / kTwipsPerPixel;
}

constexpr QSize TwipsSize(int width, int height) {
  return {TwipsToPixels(width), TwipsToPixels(height)};
}

// A control's place: left and top relative to its container, then width and height.
constexpr QRect TwipsRect(int left, int top, int width, int height) {
  return {TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height)};
}

}  // namespace tunelift::platform::qt
