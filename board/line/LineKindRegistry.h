// SPDX-License-Identifier: BSD-3-Clause
// What a line kind tells the board about itself: its name, its configuration section and keys,
// its settings and how its lines are made. The driver and the configuration reader know kinds
// only through these descriptions; a new kind is one folder and one row in the driver's table.
#pragma once

#include <any>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "line/LineSet.h"

namespace board::line {

// A kind's settings, type-erased: only the kind's own readers and factory look inside.
using KindSettings = std::any;

// What was wrong with a value, naming the key (UTF-8); nothing when it was taken.
using KeyProblem = std::optional<std::string>;

struct ConfigKey {
  std::string_view name = {};
  KeyProblem (*read)(std::string_view value, KindSettings& settings);
  bool secret = false;   // a file that sets it must be its owner's alone
  std::string_view doc;  // one line for the operator, with the default (UTF-8)
};

struct LineKindDescription {
  std::string_view name = {};         // the value of [placa] linha, "sip"
  std::string_view displayName = {};  // as the start's trace names these lines, "SIP"
  std::string_view section = {};      // its configuration section; empty: it has none
  std::span<const ConfigKey> keys = {};
  // How a file that sets one of its secret keys names them when others may read it.
  std::string_view secretKeysText = {};
  // Its settings as they are before any key is read; nullptr: it has none.
  KindSettings (*makeSettings)() = nullptr;
  std::unique_ptr<LineSet> (*makeLines)(int portCount, const KindSettings& settings, LinePorts ports,
                                        const std::filesystem::path& farEndSocket) = nullptr;
  // What a far-end telephone tool that reaches for simulated lines is told instead; nullptr:
  // the kind's lines serve the tool themselves.
  std::string (*farEndNotice)(const KindSettings& settings) = nullptr;
  // Settings read fine that cannot take effect with the others, one text each (UTF-8).
  std::vector<std::string> (*settingsWithoutEffect)(const KindSettings& settings, int portCount) = nullptr;
};

class LineKindRegistry {
 public:
  void add(const LineKindDescription& kind) { kinds_.push_back(kind); }
  const std::vector<LineKindDescription>& kinds() const { return kinds_; }
  const LineKindDescription* find(std::string_view name) const;
  const LineKindDescription* withSection(std::string_view section) const;

 private:
  std::vector<LineKindDescription> kinds_;
};

// Every kind's settings in one configuration, each made from its defaults when first asked for.
class LineSettings {
 public:
  KindSettings& of(const LineKindDescription& kind);
  // The settings as read, or the kind's defaults when none of its keys was.
  KindSettings read(const LineKindDescription& kind) const;
  // nullptr when none of the kind's keys was read.
  const KindSettings* find(std::string_view kind) const;

 private:
  std::map<std::string, KindSettings, std::less<>> byKind_;
};

}  // namespace board::line
