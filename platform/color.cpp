/*
 * Resolves colours to plain 0x00BBGGRR values: plain colours lose their top byte, and system
 * colours go through the installed resolver or, without one, the fixed palette.
 */
#include "platform/color.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<SystemColorResolver> g_resolver{nullptr};

}  // namespace

void SetSystemColorResolver(SystemColorResolver resolver) { g_resolver.store(resolver); }

TColor DefaultSystemColor(int index) {
  switch (index) {
    case kColorWindow: return clWhite;
    case kColorWindowText: return clBlack;
    case kColorHighlight: return TColor::FromRGB(0x0078D7);
    case kColorHighlightText: return clWhite;
    case kColorBtnFace: return TColor::FromRGB(0xF0F0F0);
    case kColorBtnShadow: return TColor::FromRGB(0xA0A0A0);
    case kColorGrayText: return TColor::FromRGB(0x6D6D6D);
    case kColorBtnText: return clBlack;
    case kColorBtnHighlight: return clWhite;
    // Unknown system indices fall back to black.
    default: return clBlack;
  }
}

TColor ColorToRGB(TColor c) {
  if (!c.IsSystem()) return TColor::FromValue(c.Value() & 0x00FFFFFFu);
  SystemColorResolver resolver = g_resolver.load();
  // A system colour returned by the resolver is not resolved again; the mask below clears its flag
  // bit instead, so 0x80000005 becomes 0x00000005.
  TColor resolved = resolver != nullptr ? resolver(c.SystemIndex()) : DefaultSystemColor(c.SystemIndex());
  return TColor::FromValue(resolved.Value() & 0x00FFFFFFu);
}

}  // namespace platform
