/*
 * Decodes the record's two 32-bit fields: the signed item key at byte 8 and the operand at byte
 * 16.
 */
#include "update/zvs_file_section.h"

#include "platform/le_bytes.h"

namespace update {

std::int32_t TZVSFileSection::GetItemKey() const { return static_cast<std::int32_t>(platform::Get32(&record_[8])); }

std::uint32_t TZVSFileSection::GetOperand() const { return platform::Get32(&record_[16]); }

}  // namespace update
