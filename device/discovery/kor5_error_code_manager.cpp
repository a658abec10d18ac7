/*
 * Fills the error dialog's list from one module. The lookup finds the driver, a driver of the
 * module family reads its error log, and the entries are added from the last logged to the first,
 * under the list's lock.
 */
#include "device/discovery/kor5_error_code_manager.h"

#include <algorithm>
#include <memory>

#include "device/drivers/kor5.h"

namespace device {

std::int32_t TKor5ErrorCodeManager::Refresh() {
  list_.Clear();
  TBaseDriver* found = lookup_ ? lookup_(identity_) : nullptr;
  // Only the module family keeps an error log; other drivers have none.
  auto* driver = dynamic_cast<TKor5*>(found);
  if (driver == nullptr) return kDriverFailed;

  TErrorLog log;
  const std::int32_t result = driver->ReadErrorLog(log.bytes.data());
  if (result != kDriverOk) return result;

  // A count word above kMaxEntries is capped, so CodeWord and Time are never asked for slots past
  // the log's capacity.
  const auto count = static_cast<int>(std::min<std::uint32_t>(log.Count(), TErrorLog::kMaxEntries));
  list_.Lock();
  for (int i = count - 1; i >= 0; --i) list_.Add(std::make_unique<TKor5ErrorCode>(log.CodeWord(i), log.Time(i)));
  list_.Unlock();
  return kDriverOk;
}

}  // namespace device
