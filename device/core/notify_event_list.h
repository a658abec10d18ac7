#pragma once

#include <cstdint>

#include "device/core/owning_lock_list.h"

namespace device {

// An event handler bound to an object: the code (one function per bound
// method) and the object. Two handlers are the same when both are equal.
struct TNotifyEvent {
  using Code = void (*)(void* object, void* sender);

  Code code = nullptr;
  void* object = nullptr;

  bool Assigned() const { return code != nullptr; }
  void operator()(void* sender) const {
    if (code != nullptr) code(object, sender);
  }
  bool operator==(const TNotifyEvent& other) const = default;

  // Binds a method `void T::Method(void* sender)` to an object.
  template <auto Method, typename T>
  static TNotifyEvent Bind(T* object) {
    return {[](void* self, void* sender) { (static_cast<T*>(self)->*Method)(sender); }, object};
  }
};

// One entry of a TNotifyEventList, owned by the list.
struct TNotifyEventRecord {
  TNotifyEvent event;
  std::uint64_t serial = 0;  // tells apart two entries of the same handler
};

// A locked list of event handlers (the device manager's subscribers). The
// same handler added twice is in it twice and is called twice.
class TNotifyEventList : public TOwningLockList<TNotifyEventRecord> {
 public:
  // Appends a record with a copy of the handler; no test for duplicates.
  virtual void Add(const TNotifyEvent& event);
  // The index of the first entry with this handler, or -1.
  virtual std::int32_t IndexOf(const TNotifyEvent& event) const;
  // Deletes the first entry with this handler, when there is one.
  virtual void Remove(const TNotifyEvent& event);

  // A copy of the handler at the index (an unassigned one out of range).
  TNotifyEvent Get(std::int32_t index) const;

  // Calls every assigned handler with the sender, in list order, under the
  // list's lock. The walk goes over a copy of the list taken at its start:
  // a handler that adds or removes handlers while it runs neither makes the
  // walk skip or repeat another handler nor calls one added meanwhile, and
  // a handler removed meanwhile is not called.
  void Notify(void* sender) const;

 private:
  std::uint64_t next_serial_ = 1;  // guarded by the list's lock
};

}  // namespace device
