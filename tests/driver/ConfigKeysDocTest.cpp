// SPDX-License-Identifier: BSD-3-Clause
// Every copy of the configuration keys' documentation against the keys the reader takes: each key
// is in each copy, and no copy documents a key (or a section) the reader would refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/BoardConfig.h"
#include "driver/LineKinds.h"

namespace {

using board::driver::configKeys;

struct KeyLine {
  std::string section;
  std::string key;
  int lineNo = 0;
};

std::string textOf(const char* file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool known(const std::string& section, const std::string& key) {
  const auto keys = configKeys();
  return std::any_of(keys.begin(), keys.end(), [&](const auto& k) { return k.section == section && k.name == key; });
}

bool knownSection(const std::string& section) {
  const auto keys = configKeys();
  return std::any_of(keys.begin(), keys.end(), [&](const auto& k) { return k.section == section; });
}

// "key = value" lines, commented out or not, under the "[section]" line above them; prose (a line
// that is neither indented nor a comment nor a key) ends a section's example.
std::vector<KeyLine> keyLines(const std::string& text, std::vector<std::string>& sections) {
  static const std::regex sectionLine(R"(^\s*\[([a-z_]+)\]\s*([;#].*)?$)");
  static const std::regex keyLine(R"(^\s*[#;]?\s*([a-z_]+)\s*=.*$)");
  std::vector<KeyLine> found;
  std::istringstream in(text);
  std::string line, section;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::smatch m;
    if (std::regex_match(line, m, sectionLine)) {
      section = m[1];
      sections.push_back(section);
    } else if (std::regex_match(line, m, keyLine)) {
      if (!section.empty()) found.push_back({section, m[1], lineNo});
    } else if (!line.empty() && line[0] != ' ' && line[0] != '#' && line[0] != ';') {
      section.clear();
    }
  }
  return found;
}

bool hasWord(const std::string& text, std::string_view word) {
  return std::regex_search(text, std::regex("(^|[^a-z_])" + std::string(word) + "($|[^a-z_])"));
}

struct Copy {
  const char* file;
  // Every key written as "key = value" under its section, not only named: a key is documented
  // where a reader looks for it, and a word elsewhere in the text does not pass for it. The
  // manual page shows the default configuration itself (@CONFIGURACAO@, at build time).
  bool keysAsLines;
};

TEST(ConfigKeysDoc, EveryCopyDocumentsEveryKeyAndNoOther) {
  for (const auto& copy :
       {Copy{KTX_DEFAULT_CONF, true}, Copy{KTX_README, true}, Copy{KTX_LEIAME, true}, Copy{KTX_PLAYLIST_MAN, false}}) {
    const std::string text = textOf(copy.file);
    ASSERT_FALSE(text.empty()) << copy.file;
    std::vector<std::string> sections;
    const auto lines = keyLines(text, sections);
    for (const auto& s : sections) EXPECT_TRUE(knownSection(s)) << copy.file << ": [" << s << "]";
    for (const auto& l : lines)
      EXPECT_TRUE(known(l.section, l.key)) << copy.file << ":" << l.lineNo << ": [" << l.section << "] " << l.key;
    if (!copy.keysAsLines) continue;
    for (const auto& k : configKeys())
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [&](const KeyLine& l) { return l.section == k.section && l.key == k.name; }))
          << copy.file << ": no line for [" << k.section << "] " << k.name;
  }
  EXPECT_NE(textOf(KTX_PLAYLIST_MAN).find("@CONFIGURACAO@"), std::string::npos);
}

TEST(ConfigKeysDoc, TheFuzzDictionaryHoldsEveryKeyAndSectionAndOnlyTheReadersWords) {
  static const std::regex entry(R"re(^"(.*)"\s*$)re");
  static const std::regex word(R"([a-z_]+)");
  std::set<std::string> entries;
  std::istringstream in(textOf(KTX_FUZZ_DICT));
  for (std::string line; std::getline(in, line);)
    if (std::smatch m; std::regex_match(line, m, entry)) entries.insert(m[1]);
  ASSERT_FALSE(entries.empty());
  std::set<std::string> sections;
  for (const auto& k : configKeys()) {
    EXPECT_TRUE(entries.count(std::string(k.name))) << k.name;
    sections.insert("[" + std::string(k.section) + "]");
  }
  for (const auto& s : sections) EXPECT_TRUE(entries.count(s)) << s;
  // A bare word is a key, a kind, or a value some key's text names ("sim ou nao").
  const auto keys = configKeys();
  const auto& kinds = board::driver::lineKinds().kinds();
  for (const auto& e : entries) {
    if (e.starts_with("[")) {
      EXPECT_TRUE(sections.count(e)) << e;
      continue;
    }
    if (!std::regex_match(e, word)) continue;
    const bool isKey = std::any_of(keys.begin(), keys.end(), [&](const auto& k) { return k.name == e; });
    const bool isKind = std::any_of(kinds.begin(), kinds.end(), [&](const auto& k) { return k.name == e; });
    const bool isValue =
        std::any_of(keys.begin(), keys.end(), [&](const auto& k) { return hasWord(std::string(k.doc), e); });
    EXPECT_TRUE(isKey || isKind || isValue) << e;
  }
}

TEST(ConfigKeysDoc, EveryKeyHasItsTextWithTheDefault) {
  for (const auto& k : configKeys()) EXPECT_NE(std::string(k.doc).find("padrão"), std::string::npos) << k.name;
}

}  // namespace
