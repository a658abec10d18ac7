/*
 * Copies a header's record, Position and Address, leaving its two axis links and its table link
 * null for the caller to resolve.
 */
#include "map/header.h"

namespace map {

std::unique_ptr<TKorHeader> TKorHeader::CreateCopy(const TKorHeader& source) {
  auto copy = std::make_unique<TKorHeader>();
  copy->Position = source.Position;
  copy->Address = source.Address;
  copy->record_ = source.record_;
  return copy;
}

}  // namespace map
