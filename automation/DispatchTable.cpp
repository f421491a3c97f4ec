// SPDX-License-Identifier: BSD-3-Clause
#include "DispatchTable.h"

#include "AutomationError.h"

namespace automation {

// Looks a member up by id and kind together, checks that the argument count matches exactly, then
// forwards the call to the stored function.
DispatchTable::DispatchTable(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) add(e);
}

// The key is copied out before the entry is moved from; adding the same id and kind again replaces
// the earlier member.
void DispatchTable::add(Entry entry) { entries_[{entry.id, entry.kind}] = std::move(entry); }

Variant DispatchTable::invoke(DispId id, InvokeKind kind, std::span<const Variant> args) const {
  auto it = entries_.find({id, kind});
  if (it == entries_.end()) throw AutomationError("Membro desconhecido: id de despacho " + std::to_string(id));
  const Entry& e = it->second;
  if (args.size() != e.argCount)
    throw AutomationError(std::string(e.name) + ": número de argumentos inválido (" + std::to_string(args.size()) +
                          " em vez de " + std::to_string(e.argCount) + ")");
  return e.member(args);
}

}  // namespace automation
