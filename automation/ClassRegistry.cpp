// SPDX-License-Identifier: BSD-3-Clause
#include "ClassRegistry.h"

#include "AutomationError.h"

namespace automation {

// Built at the first call; the language guarantees a single construction even when threads race to
// it.
ClassRegistry& ClassRegistry::global() {
  static ClassRegistry registry;
  return registry;
}

void ClassRegistry::registerClass(const std::string& classId, ClassFactory factory) {
  std::lock_guard lock(mutex_);
  // Registering an id again replaces its factory.
  classes_[classId] = std::move(factory);
}

void ClassRegistry::unregisterClass(const std::string& classId) {
  std::lock_guard lock(mutex_);
  classes_.erase(classId);
}

// The answer may be out of date once the lock is released, so create does its own lookup.
bool ClassRegistry::isRegistered(std::string_view classId) const {
  std::lock_guard lock(mutex_);
  return classes_.find(classId) != classes_.end();
}

std::shared_ptr<IDispatch> ClassRegistry::create(std::string_view classId, const CreationContext& context) const {
  ClassFactory factory;
  {
    std::lock_guard lock(mutex_);
    auto it = classes_.find(classId);
    if (it == classes_.end()) throw AutomationError("Classe não registrada: " + std::string(classId));
    // Copied so that the factory runs without the lock: it may then use the registry itself
    // without deadlock, and unregistering the class meanwhile does not destroy the function being
    // run.
    factory = it->second;
  }
  auto object = factory(context);
  if (!object) throw AutomationError("Não foi possível criar o objeto da classe " + std::string(classId));
  return object;
}

}  // namespace automation
