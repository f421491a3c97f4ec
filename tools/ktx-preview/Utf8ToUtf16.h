// Command-line text (UTF-8) to the UTF-16 the grammar takes, as the GUI would hand it over.
#pragma once

#include <string>
#include <string_view>

namespace ktx_preview {

// Malformed sequences become U+FFFD, which the grammar then rejects by name.
std::u16string utf16Of(std::string_view utf8);

}  // namespace ktx_preview
