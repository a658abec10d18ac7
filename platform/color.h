#pragma once

#include <compare>
#include <cstdint>

namespace platform {

// The class library's 32-bit colour: red in the low byte (0x00BBGGRR). A value
// with the top bit set names a system colour (0x80000000 | index), resolved
// through the current palette by ColorToRGB.
class TColor {
 public:
  constexpr TColor() = default;
  // From red, green and blue channels.
  constexpr TColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
      : value_(static_cast<std::uint32_t>(red) | (static_cast<std::uint32_t>(green) << 8) |
               (static_cast<std::uint32_t>(blue) << 16)) {}

  // From the class library's value (0x00BBGGRR, or a system colour); the
  // decimal colour numbers written in the forms are such values (255 is red).
  static constexpr TColor FromValue(std::uint32_t value) {
    TColor c;
    c.value_ = value;
    return c;
  }
  // From an RGB value written 0xRRGGBB.
  static constexpr TColor FromRGB(std::uint32_t rgb) {
    return TColor(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                  static_cast<std::uint8_t>(rgb));
  }
  static constexpr TColor System(int index) {
    return FromValue(0x80000000u | (static_cast<std::uint32_t>(index) & 0xFFu));
  }

  constexpr std::uint32_t Value() const { return value_; }
  constexpr bool IsSystem() const { return (value_ & 0x80000000u) != 0; }
  constexpr int SystemIndex() const { return static_cast<int>(value_ & 0xFFu); }
  // Channels of a plain colour (of a system colour: of its raw value; resolve
  // it with ColorToRGB first).
  constexpr int Red() const { return static_cast<int>(value_ & 0xFFu); }
  constexpr int Green() const { return static_cast<int>((value_ >> 8) & 0xFFu); }
  constexpr int Blue() const { return static_cast<int>((value_ >> 16) & 0xFFu); }
  // The value written 0xRRGGBB.
  constexpr std::uint32_t ToRGB() const {
    return (static_cast<std::uint32_t>(Red()) << 16) | (static_cast<std::uint32_t>(Green()) << 8) |
           static_cast<std::uint32_t>(Blue());
  }

  friend constexpr bool operator==(TColor a, TColor b) { return a.value_ == b.value_; }
  friend constexpr auto operator<=>(TColor a, TColor b) { return a.value_ <=> b.value_; }

 private:
  std::uint32_t value_ = 0;
};

// Named colours.
inline constexpr TColor clBlack = TColor::FromRGB(0x000000);
inline constexpr TColor clMaroon = TColor::FromRGB(0x800000);
inline constexpr TColor clGreen = TColor::FromRGB(0x008000);
inline constexpr TColor clOlive = TColor::FromRGB(0x808000);
inline constexpr TColor clNavy = TColor::FromRGB(0x000080);
inline constexpr TColor clPurple = TColor::FromRGB(0x800080);
inline constexpr TColor clTeal = TColor::FromRGB(0x008080);
inline constexpr TColor clGray = TColor::FromRGB(0x808080);
inline constexpr TColor clSilver = TColor::FromRGB(0xC0C0C0);
inline constexpr TColor clRed = TColor::FromRGB(0xFF0000);
inline constexpr TColor clLime = TColor::FromRGB(0x00FF00);
inline constexpr TColor clYellow = TColor::FromRGB(0xFFFF00);
inline constexpr TColor clBlue = TColor::FromRGB(0x0000FF);
inline constexpr TColor clFuchsia = TColor::FromRGB(0xFF00FF);
inline constexpr TColor clAqua = TColor::FromRGB(0x00FFFF);
inline constexpr TColor clWhite = TColor::FromRGB(0xFFFFFF);

// System colour indices.
enum SystemColorIndex : int {
  kColorWindow = 5,
  kColorWindowText = 8,
  kColorHighlight = 13,
  kColorHighlightText = 14,
  kColorBtnFace = 15,
  kColorBtnShadow = 16,
  kColorGrayText = 17,
  kColorBtnText = 18,
  kColorBtnHighlight = 20,
};

// System colours.
inline constexpr TColor clWindow = TColor::System(kColorWindow);
inline constexpr TColor clWindowText = TColor::System(kColorWindowText);
inline constexpr TColor clHighlight = TColor::System(kColorHighlight);
inline constexpr TColor clHighlightText = TColor::System(kColorHighlightText);
inline constexpr TColor clBtnFace = TColor::System(kColorBtnFace);
inline constexpr TColor clBtnShadow = TColor::System(kColorBtnShadow);
inline constexpr TColor clGrayText = TColor::System(kColorGrayText);
inline constexpr TColor clBtnText = TColor::System(kColorBtnText);
inline constexpr TColor clBtnHighlight = TColor::System(kColorBtnHighlight);

// Resolves a system colour index to a plain colour. Installed by the GUI layer
// (the application palette); until then fixed values are used.
using SystemColorResolver = TColor (*)(int index);
void SetSystemColorResolver(SystemColorResolver resolver);
// The fixed value of a system colour, used without a GUI.
TColor DefaultSystemColor(int index);

// The plain colour of c: itself, or a system colour's current value.
TColor ColorToRGB(TColor c);

}  // namespace platform
