/*
 * Looks up buffers in a memory kind's list: the first buffer of a table id, and whether any loaded
 * buffer has changes.
 */
#include "update/zvs_device_buffer.h"

namespace update {

TZVSDeviceBuffer* TZVSDeviceBufferList::FindTable(std::int32_t table_id) const {
  return FindIf([table_id](const TZVSDeviceBuffer& b) { return b.TableId() == table_id; });
}

bool TZVSDeviceBufferList::HasChanges() const {
  return FindIf([](const TZVSDeviceBuffer& b) { return b.loaded && b.IsChanged(); }) != nullptr;
}

}  // namespace update
