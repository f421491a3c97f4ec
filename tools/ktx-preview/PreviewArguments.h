// The command line of ktx-preview: KIND VALUE [DATEFORMAT].
#pragma once

#include "speech/Composition.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ktx_preview {

struct PreviewRequest {
  board::speech::ValueKind kind = board::speech::ValueKind::Cardinal;
  std::u16string value;
  std::u16string dateFormat = u"d/m/y";  // what the GUI's "Fala Data" passes
};

// The arguments after the program name; nullopt on bad usage.
std::optional<PreviewRequest> parsePreviewArguments(std::span<const std::string_view> arguments);

// Portuguese or English kind name; nullopt when unknown.
std::optional<board::speech::ValueKind> valueKindNamed(std::string_view name);

std::string usageText(std::string_view program);

}  // namespace ktx_preview
