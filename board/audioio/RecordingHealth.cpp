// SPDX-License-Identifier: BSD-3-Clause
#include "audioio/RecordingHealth.h"

#include <cstdio>

#include "audio/AudioFormat.h"

namespace board::audioio {

namespace {

void tell(const RecordingHealth::Tell& to, const std::string& text) {
  if (to) to(text);
}

std::string portName(int port) { return "porta " + std::to_string(port); }

}  // namespace

std::string RecordingHealth::callTime(std::uint64_t frame) {
  const std::uint64_t s = frame * kFrame_ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
                static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60));
  return text;
}

std::string RecordingHealth::seconds(std::uint64_t frames) {
  const std::uint64_t centi = frames * kFrame_ms / 10;
  char text[32];
  std::snprintf(text, sizeof text, "%llu,%02llu", static_cast<unsigned long long>(centi / 100),
                static_cast<unsigned long long>(centi % 100));
  return text;
}

void RecordingHealth::useFolder(std::filesystem::path folder, int wait_s) {
  std::lock_guard lock(mutex_);
  folder_ = std::move(folder);
  wait_s_ = wait_s;
}

void RecordingHealth::warnOnce(std::atomic<bool>& flag, const std::string& text) {
  if (!flag.exchange(true)) tell(tells_.warn, text);
}

void RecordingHealth::failed(int port, std::int64_t from_s, const std::string& reason) {
  std::string warning;
  {
    std::lock_guard lock(mutex_);
    warning = "as gravações das chamadas estão falhando em " + folder_.string() + " (" + reason +
              "); as chamadas seguem sem gravação";
  }
  tell(tells_.noteError,
       portName(port) + ": a chamada segue sem gravação a partir do segundo " + std::to_string(from_s) + ": " + reason);
  warnOnce(failing_, warning);
}

void RecordingHealth::writeFailed(int port, std::uint64_t at_frames, const std::string& reason) {
  std::string warning;
  std::string wait;
  {
    std::lock_guard lock(mutex_);
    wait = wait_s_ > 0 ? "até " + std::to_string(wait_s_) + " s de cada chamada" : "parte das chamadas";
    warning = "as gravações das chamadas estão falhando em " + folder_.string() + " (" + reason + "); " + wait +
              " espera na memória e é gravado quando a pasta voltar a aceitar";
  }
  tell(tells_.noteError, portName(port) + ": a gravação não pôde ser escrita a partir de " + callTime(at_frames) +
                             ": " + reason + "; o áudio espera na memória");
  warnOnce(failing_, warning);
}

void RecordingHealth::lost(int port, std::uint64_t from_frames, std::uint64_t frames) {
  std::string warning;
  {
    std::lock_guard lock(mutex_);
    warning = "as gravações das chamadas estão perdendo áudio: o disco de " + folder_.string() +
              " não acompanha as chamadas; o áudio perdido fica como silêncio, e o log da placa "
              "(placa.log) diz quanto cada chamada perdeu";
  }
  tell(tells_.noteError,
       "gravação da " + portName(port) + " perdeu " + seconds(frames) + " s a partir de " + callTime(from_frames));
  warnOnce(losing_, warning);
}

void RecordingHealth::resumed(int port, std::uint64_t at_frames) {
  // What waited in memory goes to the file now; a span lost meanwhile is told by lost().
  tell(tells_.note, portName(port) + ": a gravação voltou a ser escrita em " + callTime(at_frames) +
                        ", com o que esperava na memória");
}

void RecordingHealth::worked() {
  if (!failing_.load(std::memory_order_relaxed) && !losing_.load(std::memory_order_relaxed)) return;
  std::string notice;
  {
    std::lock_guard lock(mutex_);
    const bool wasFailing = failing_.exchange(false);
    const bool wasLosing = losing_.exchange(false);
    if (!wasFailing && !wasLosing) return;
    notice = "as gravações das chamadas voltaram a funcionar em " + folder_.string();
  }
  tell(tells_.notice, notice);
}

}  // namespace board::audioio
