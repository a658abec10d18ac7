#pragma once

#include <string>

namespace device {

// Single-instance probe. Stands in for a named mutex with a lock file in the
// user's runtime folder: the probe that finds no other holder is first;
// every probe keeps holding the file while it lives, so a later probe is not
// first while any earlier one lives.
//
// The lock file is opened without following links and used only when it is
// a regular file of this user that others cannot write; otherwise the probe
// is not first. Waiting for another probe's lock is bounded: a lock held for
// more than a moment (by a stranger) makes the probe not first at once.
class TAppInstance {
 public:
  explicit TAppInstance(const std::string& name);
  ~TAppInstance();
  TAppInstance(const TAppInstance&) = delete;
  TAppInstance& operator=(const TAppInstance&) = delete;

  bool IsFirst() const { return is_first_; }

  // The lock file that stands for the name (blanks, commas and other
  // characters outside [A-Za-z0-9._-] become '_').
  static std::string LockFilePath(const std::string& name);

 private:
  int fd_ = -1;
  bool is_first_ = false;
};

}  // namespace device
