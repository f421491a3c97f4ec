// The board's own settings, read from optional INI files:
//   <library folder>/kantorix4.conf, then $XDG_CONFIG_HOME/kantorix4/kantorix4.conf (later wins).
//
//   [placa]
//   portas = 4            ; ports are numbered 1..portas (1 to 64)
//   linha = simulada      ; the kind of line behind every port
//   [gravacao]
//   pasta = /caminho      ; where calls on simulated lines are recorded
//   ativa = sim           ; sim | nao
// ';' or '#' starts a comment at the start of a line or after a blank. Each file must be a
// regular file of at most kMaxConfigFile_bytes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace board::driver {

enum class LineKind { Simulated, Sip };

struct BoardConfig {
  int portCount = 4;
  LineKind lineKind = LineKind::Simulated;
  std::filesystem::path recordingFolder;  // empty: the default in the user's state folder
  bool recordingEnabled = true;
};

struct ConfigError {
  std::string message;  // names the file, the line and the problem (UTF-8)
};

inline constexpr int kMaxPorts = 64;

// Applies one file's settings over `config`; a missing file changes nothing, and anything at its
// path that cannot be read as a configuration file is an error naming it.
std::optional<ConfigError> applyConfigFile(const std::filesystem::path& file, BoardConfig& config);
std::optional<ConfigError> applyConfigText(const std::string& text, const std::string& fileName, BoardConfig& config);

// The files looked at, in order.
std::vector<std::filesystem::path> configFiles(const std::filesystem::path& libraryFolder);
std::filesystem::path defaultRecordingFolder();

}  // namespace board::driver
