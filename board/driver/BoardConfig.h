// SPDX-License-Identifier: BSD-3-Clause
// The board's own settings, read from optional INI files:
//   <library folder>/kantorix4.conf, then $XDG_CONFIG_HOME/kantorix4/kantorix4.conf (later wins).
//
//   [placa]
//   portas = 4            ; ports are numbered 1..portas (1 to 2048)
//   linha = simulada      ; the kind of line behind every port: simulada | sip
//   nucleos = 2           ; media threads the ports are spread over (1 to 64); default one per
//                         ; 500 ports, at most the CPUs the process may run on
//   [gravacao]
//   pasta = /caminho      ; where calls are recorded
//   ativa = sim           ; sim | nao
//   [sip]
//   endereco = 127.0.0.1  ; the address SIP listens on; 0.0.0.0 or :: for every address
//   endereco_publico = 203.0.113.7 ; what SDP and Contact carry behind NAT
//   porta = 5060
//   transporte = udp, tcp
//   usuarios = porta1, porta2   ; user part of each port's address, in port order
//   codecs = PCMA, PCMU   ; in order of preference
//   rtp = 10000-20000     ; the range RTP ports are taken from
//   tempo_sem_rtp = 30    ; seconds without RTP before a call is taken as gone
//   rtp_simetrico = sim   ; send to, and take from, where the caller's RTP really comes from
//   registrador = sip:pbx.exemplo.com.br   ; each port's address registers there
//   usuario_registro = ramal ; digest user (default: each port's own user)
//   senha = ...           ; only in a file its owner alone can read
//   expiracao_registro = 600
//   keepalive_registro = 25 ; seconds between keep-alives on the registration's flow; 0: none
//   tls_porta = 5061      ; SIP over TLS, with the two files below (PEM)
//   tls_certificado = /caminho/certificado.pem
//   tls_chave = /caminho/chave.pem
//   tls_ca = /caminho/ca.pem ; what a sips: registrar's certificate is checked against
//   srtp = opcional       ; obrigatorio | opcional | desligado
//   srtp_sem_tls = nao    ; sim: SDES keys taken over UDP and TCP too
//   tempo_de_toque = 120  ; seconds a call rings unanswered before 480 (5 to 600)
//   permitir = 10.0.0.0/8, 2001:db8::/32   ; sources served (default: the registrar's, or all)
//   usuario_entrada = pbx ; digest user incoming INVITEs must prove
//   senha_entrada = ...   ; its password, only in a file its owner alone can read
// ';' or '#' starts a comment at the start of a line or after a blank. Each file must be a
// regular file of at most kMaxConfigFile_bytes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sip/SipSettings.h"

namespace board::driver {

enum class LineKind { Simulated, Sip };

struct BoardConfig {
  int portCount = 4;
  LineKind lineKind = LineKind::Simulated;
  int mediaThreads = 0;                   // 0: the default for the ports (see MediaThreads.h)
  std::filesystem::path recordingFolder;  // empty: the default in the user's state folder
  bool recordingEnabled = true;
  sip::SipSettings sip;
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

// The files looked at, in order.
std::vector<std::filesystem::path> configFiles(const std::filesystem::path& libraryFolder);
std::filesystem::path defaultRecordingFolder();
// The board's trace (see trace/BoardTrace.h).
std::filesystem::path defaultTraceFile();

}  // namespace board::driver
