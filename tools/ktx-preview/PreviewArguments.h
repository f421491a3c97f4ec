// SPDX-License-Identifier: BSD-3-Clause
// The command line of ktx-preview: KIND VALUE [DATEFORMAT] [--wav OUT.wav [--sinais FOLDER]].
#pragma once

#include "speech/Composition.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ktx_preview {

struct PreviewRequest {
  board::speech::ValueKind kind = board::speech::ValueKind::Cardinal;
  std::u16string value;
  std::optional<std::size_t> valueMalformedAt;  // VALUE's first byte sequence that is no UTF-8, 1-based
  std::u16string dateFormat = u"d/m/y";         // what the GUI's "Fala Data" passes
  std::optional<std::string> wavFile;
  std::optional<std::string> stockSigFolder;  // only with wavFile
};

// --help (-h) and --version (-v) answer alone, whatever else is there.
enum class InfoRequest { None, Help, Version };
InfoRequest infoRequested(std::span<const std::string_view> arguments);

// The arguments after the program name; nullopt on bad usage.
std::optional<PreviewRequest> parsePreviewArguments(std::span<const std::string_view> arguments);

// Portuguese or English kind name; nullopt when unknown.
std::optional<board::speech::ValueKind> valueKindNamed(std::string_view name);

// The exit codes, as the help tells them.
inline constexpr int kExitSpoken = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitAudioFailed = 3;

std::string usageText(std::string_view program);
// "ktx-preview 4.0.0": the version the window logs.
std::string versionText();

}  // namespace ktx_preview
