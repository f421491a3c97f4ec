// SPDX-License-Identifier: BSD-3-Clause
// Creates automation objects from their class ids, as a system registry of installed classes would.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Dispatch.h"
#include "HostThread.h"

namespace automation {

struct CreationContext {
  IHostThread& host;  // where the object's events are to be delivered
};

using ClassFactory = std::function<std::shared_ptr<IDispatch>(const CreationContext&)>;

class ClassRegistry {
 public:
  static ClassRegistry& global();

  void registerClass(const std::string& classId, ClassFactory factory);
  void unregisterClass(const std::string& classId);
  bool isRegistered(std::string_view classId) const;

  // Throws AutomationError when the class is not registered or its factory fails.
  std::shared_ptr<IDispatch> create(std::string_view classId, const CreationContext& context) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ClassFactory, std::less<>> classes_;
};

}  // namespace automation
