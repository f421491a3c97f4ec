// SPDX-License-Identifier: BSD-3-Clause
// What a peer wrote, as the trace writes it: one line, nothing that a terminal or a reader would
// take for anything but text, no longer than the field's length.
#include <gtest/gtest.h>

#include "trace/TraceText.h"

using board::trace::peerText;

TEST(PeerText, EverythingThatCouldForgeOrHideALineIsEscaped) {
  const struct {
    const char* what;
    std::string raw;
    std::string traced;
  } cases[] = {
      {"a line break and a forged line", "Ana\r\n2026-01-01 00:00:00.000 chamada: falsa",
       "Ana\\x0D\\x0A2026-01-01 00:00:00.000 chamada: falsa"},
      {"a terminal escape", "\x1b[2J\x1b[31mvermelho", "\\x1B[2J\\x1B[31mvermelho"},
      {"a NUL, a tab and DEL", std::string("a\0b\tc\x7f", 6), "a\\x00b\\x09c\\x7F"},
      {"bytes that are not UTF-8", "a\xff\xc3(b\xed\xa0\x80",
       "a\xEF\xBF\xBD\xEF\xBF\xBD(b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"an overlong slash", "\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"Unicode line separators and a C1 control",
       "a\xe2\x80\xa8"
       "b\xc2\x85",
       "a\\u2028b\\x85"},
      {"a backslash, so that no escape can be faked", "\\x0A", "\\\\x0A"},
      {"a right-to-left override that would turn the line around", "ana\xe2\x80\xaelanigiro", "ana\\u202Elanigiro"},
      {"the other bidirectional controls",
       "\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8"
       "\xe2\x81\xa9",
       "\\u200E\\u200F\\u202A\\u202B\\u202C\\u202D\\u2066\\u2067\\u2068\\u2069"},
      {"a double quote that would close a quoted name", "Ana\" <sip:falso>", "Ana\\\" <sip:falso>"},
      {"accents stay as they are", "João Ação", "João Ação"},
  };
  for (const auto& c : cases) EXPECT_EQ(peerText(c.raw), c.traced) << c.what;
}

TEST(PeerText, ALongFieldIsCutOnACharactersBoundary) {
  const std::string name(5000, 'a');
  const auto cut = peerText(name, 40);
  EXPECT_EQ(cut, std::string(40, 'a') + "\xE2\x80\xA6");
  // Neither an accent nor an escape is split.
  EXPECT_EQ(peerText("aaaaaaaaaé", 10), "aaaaaaaaa\xE2\x80\xA6");
  EXPECT_EQ(peerText("aaaaaaaa\x01", 10), "aaaaaaaa\xE2\x80\xA6");
  EXPECT_EQ(peerText(std::string(5000, '\n')).size(), board::trace::kPeerField_bytes + 3);  // and the "…"
}
