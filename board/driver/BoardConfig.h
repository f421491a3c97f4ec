// SPDX-License-Identifier: BSD-3-Clause
// The board's own settings, read from optional INI files:
//   <library folder>/kantorix4.conf, then $XDG_CONFIG_HOME/kantorix4/kantorix4.conf (later wins).
//
//   [placa]
//   portas = 4            ; ports are numbered 1..portas (1 to 2048)
//   linha = simulada      ; the kind of line behind every port: a registered kind's name
//   nucleos = 2           ; media threads the ports are spread over (1 to 64); default one per
//                         ; 500 ports, at most the CPUs the process may run on
//   [gravacao]
//   pasta = /caminho      ; where calls are recorded
//   ativa = sim           ; sim | nao
//   espera_disco = 10     ; seconds of each call kept in memory while the disk does not write
//   memoria_espera = 128  ; MiB all calls together may keep so
//   [<kind's section>] ; each line kind's own keys (see LineKinds.h; [sip] in sip/SipLineKind.cpp)
// ';' or '#' starts a comment at the start of a line or after a blank. Each file must be a
// regular file of at most kMaxConfigFile_bytes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audioio/RecordingWriter.h"
#include "line/LineKindRegistry.h"

namespace board::driver {

struct BoardConfig {
  int portCount = 4;
  std::string lineKind = "simulada";      // a registered kind's name
  int mediaThreads = 0;                   // 0: the default for the ports (see MediaThreads.h)
  std::filesystem::path recordingFolder;  // empty: the default in the user's state folder
  bool recordingEnabled = true;
  int recordingWait_s = audioio::RecordingBounds::kDefaultPerCall_s;
  std::size_t recordingMemory_bytes = audioio::RecordingBounds::kDefaultTotal_bytes;
  line::LineSettings lineSettings;  // each kind's section, as read
};

struct ConfigError {
  std::string message;  // names the file, the line and the problem (UTF-8)
};

inline constexpr int kMaxPorts = 2048;
inline constexpr int kMaxMediaThreads = 64;

// Applies one file's settings over `config`; a missing file changes nothing, and anything at its
// path that cannot be read as a configuration file is an error naming it.
std::optional<ConfigError> applyConfigFile(const std::filesystem::path& file, BoardConfig& config);
std::optional<ConfigError> applyConfigText(const std::string& text, const std::string& fileName, BoardConfig& config);
// The same with other line kinds than the board's own.
std::optional<ConfigError> applyConfigText(const std::string& text, const std::string& fileName, BoardConfig& config,
                                           const line::LineKindRegistry& kinds);

// Every key the reader takes, the board's own and each kind's, with its one-line text.
struct DocumentedKey {
  std::string_view section;
  std::string_view name;
  std::string_view doc;
};
std::vector<DocumentedKey> configKeys();

// The files looked at, in order.
std::vector<std::filesystem::path> configFiles(const std::filesystem::path& libraryFolder);
std::filesystem::path defaultRecordingFolder();
// The board's trace (see trace/BoardTrace.h).
std::filesystem::path defaultTraceFile();

}  // namespace board::driver
