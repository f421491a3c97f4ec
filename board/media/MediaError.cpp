// SPDX-License-Identifier: BSD-3-Clause
#include "media/MediaError.h"

#include <array>
#include <string>
#include <utility>

namespace board::media {

namespace {

constexpr std::array<std::pair<MediaErrc, std::string_view>, 9> kTexts = {{
    {MediaErrc::BadPortCount, "Número de portas inválido."},
    {MediaErrc::PortOutOfRange, "Porta inexistente."},
    {MediaErrc::MissingPortIo, "A linha precisa de uma interface de áudio."},
    {MediaErrc::MissingClip, "Trecho de áudio ausente."},
    {MediaErrc::DigitOutOfRange, "Dígito DTMF inválido."},
    {MediaErrc::BadTerminationDigits, "Conjunto de dígitos de término inválido."},
    {MediaErrc::StopFromMediaThread, "O motor de mídia não pode ser parado pela sua própria thread."},
    {MediaErrc::MissingClock, "Cada thread de mídia precisa de um relógio."},
    {MediaErrc::WorkAfterStart, "O trabalho de um tipo de linha precisa ser dado antes do motor de mídia partir."},
}};

}  // namespace

std::string_view mediaErrorText(MediaErrc code) {
  for (const auto& [c, text] : kTexts)
    if (c == code) return text;
  return "Erro de mídia.";
}

MediaError::MediaError(MediaErrc code) : std::invalid_argument(std::string(mediaErrorText(code))), code_(code) {}

}  // namespace board::media
