// SPDX-License-Identifier: BSD-3-Clause
#include "line/LineKindRegistry.h"

#include <algorithm>

namespace board::line {

// The pointer leads into the vector, so a later add() may invalidate it. With duplicate names the
// first added wins.
const LineKindDescription* LineKindRegistry::find(std::string_view name) const {
  const auto it = std::find_if(kinds_.begin(), kinds_.end(), [&](const auto& k) { return k.name == name; });
  return it == kinds_.end() ? nullptr : &*it;
}

const LineKindDescription* LineKindRegistry::withSection(std::string_view section) const {
  // Kinds without a section carry an empty one, which an empty argument would otherwise match.
  if (section.empty()) return nullptr;
  const auto it = std::find_if(kinds_.begin(), kinds_.end(), [&](const auto& k) { return k.section == section; });
  return it == kinds_.end() ? nullptr : &*it;
}

KindSettings& LineSettings::of(const LineKindDescription& kind) {
  auto it = byKind_.find(kind.name);
  // makeSettings runs only for a kind not yet stored, so values already read are kept.
  if (it == byKind_.end())
    it = byKind_.emplace(std::string(kind.name), kind.makeSettings ? kind.makeSettings() : KindSettings{}).first;
  return it->second;
}

// Defaults are returned without being stored, so find() goes on answering nullptr for a kind
// nobody passed to of().
KindSettings LineSettings::read(const LineKindDescription& kind) const {
  if (const auto* settings = find(kind.name)) return *settings;
  return kind.makeSettings ? kind.makeSettings() : KindSettings{};
}

const KindSettings* LineSettings::find(std::string_view kind) const {
  const auto it = byKind_.find(kind);
  return it == byKind_.end() ? nullptr : &it->second;
}

}  // namespace board::line
