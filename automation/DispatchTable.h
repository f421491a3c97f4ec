// SPDX-License-Identifier: BSD-3-Clause
// Server side of late binding: maps (dispatch id, kind) to a member and checks the argument count,
// so that an object's dispatch code is a table, not a switch.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <utility>

#include "Dispatch.h"

namespace automation {

class DispatchTable {
 public:
  using Member = std::function<Variant(std::span<const Variant>)>;
  struct Entry {
    DispId id;
    InvokeKind kind;
    const char* name;
    std::size_t argCount;
    Member member;
  };

  DispatchTable() = default;
  DispatchTable(std::initializer_list<Entry> entries);
  void add(Entry entry);

  // Throws AutomationError for an unknown member or a wrong number of arguments.
  Variant invoke(DispId id, InvokeKind kind, std::span<const Variant> args) const;

 private:
  std::map<std::pair<DispId, InvokeKind>, Entry> entries_;
};

}  // namespace automation
