// SPDX-License-Identifier: BSD-3-Clause
#include "system/SystemErrors.h"

#include <cerrno>
#include <cstring>

#include <array>
#include <string_view>

namespace board::system {

namespace {

struct ErrorText {
  int error;
  std::string_view text;
};

// What files, folders, sockets, SIP and TLS run into; the rest keeps its number.
constexpr std::array kErrorTexts = {
    ErrorText{EPERM, "operação não permitida"},
    ErrorText{ENOENT, "arquivo ou pasta inexistente"},
    ErrorText{EINTR, "chamada do sistema interrompida"},
    ErrorText{EIO, "erro de entrada e saída"},
    ErrorText{ENXIO, "dispositivo ou endereço inexistente"},
    ErrorText{E2BIG, "lista de argumentos longa demais"},
    ErrorText{EBADF, "descritor de arquivo inválido"},
    ErrorText{EAGAIN, "recurso temporariamente indisponível"},
    ErrorText{ENOMEM, "memória insuficiente"},
    ErrorText{EACCES, "permissão negada"},
    ErrorText{EFAULT, "endereço inválido"},
    ErrorText{EBUSY, "dispositivo ou recurso ocupado"},
    ErrorText{EEXIST, "o arquivo já existe"},
    ErrorText{EXDEV, "ligação entre dispositivos diferentes"},
    ErrorText{ENODEV, "dispositivo inexistente"},
    ErrorText{ENOTDIR, "não é uma pasta"},
    ErrorText{EISDIR, "é uma pasta"},
    ErrorText{EINVAL, "argumento inválido"},
    ErrorText{ENFILE, "arquivos abertos demais no sistema"},
    ErrorText{EMFILE, "arquivos abertos demais"},
    ErrorText{ETXTBSY, "arquivo de texto ocupado"},
    ErrorText{EFBIG, "arquivo grande demais"},
    ErrorText{ENOSPC, "sem espaço no dispositivo"},
    ErrorText{ESPIPE, "busca ilegal"},
    ErrorText{EROFS, "sistema de arquivos somente para leitura"},
    ErrorText{EMLINK, "ligações demais"},
    ErrorText{EPIPE, "conexão interrompida (pipe)"},
    ErrorText{ERANGE, "resultado fora do intervalo"},
    ErrorText{EDEADLK, "um impasse de recurso foi evitado"},
    ErrorText{ENAMETOOLONG, "nome de arquivo longo demais"},
    ErrorText{ENOSYS, "função não implementada"},
    ErrorText{ENOTEMPTY, "a pasta não está vazia"},
    ErrorText{ELOOP, "ligações simbólicas demais, ou uma ligação simbólica onde não se aceita"},
    ErrorText{ENODATA, "nenhum dado disponível"},
    ErrorText{ETIME, "tempo esgotado"},
    ErrorText{EPROTO, "erro de protocolo"},
    ErrorText{EBADMSG, "mensagem inválida"},
    ErrorText{EOVERFLOW, "valor grande demais para o tipo de dado"},
    ErrorText{EILSEQ, "sequência de bytes inválida"},
    ErrorText{ENOTSOCK, "não é um soquete"},
    ErrorText{EDESTADDRREQ, "endereço de destino necessário"},
    ErrorText{EMSGSIZE, "mensagem longa demais"},
    ErrorText{EPROTOTYPE, "tipo de protocolo errado para o soquete"},
    ErrorText{ENOPROTOOPT, "protocolo não disponível"},
    ErrorText{EPROTONOSUPPORT, "protocolo não suportado"},
    ErrorText{EOPNOTSUPP, "operação não suportada"},
    ErrorText{EAFNOSUPPORT, "família de endereços não suportada pelo protocolo"},
    ErrorText{EADDRINUSE, "o endereço já está em uso"},
    ErrorText{EADDRNOTAVAIL, "não é possível usar o endereço pedido"},
    ErrorText{ENETDOWN, "a rede está fora do ar"},
    ErrorText{ENETUNREACH, "a rede está inacessível"},
    ErrorText{ECONNABORTED, "conexão abortada"},
    ErrorText{ECONNRESET, "conexão reiniciada pelo outro lado"},
    ErrorText{ENOBUFS, "não há espaço de buffer disponível"},
    ErrorText{EISCONN, "o soquete já está conectado"},
    ErrorText{ENOTCONN, "o soquete não está conectado"},
    ErrorText{ETIMEDOUT, "a conexão esgotou o tempo"},
    ErrorText{ECONNREFUSED, "conexão recusada"},
    ErrorText{EHOSTDOWN, "o computador está fora do ar"},
    ErrorText{EHOSTUNREACH, "não há rota para o computador"},
    ErrorText{EALREADY, "a operação já está em andamento"},
    ErrorText{EINPROGRESS, "a operação está em andamento"},
    ErrorText{EDQUOT, "cota de disco excedida"},
    ErrorText{ECANCELED, "operação cancelada"},
};

}  // namespace

std::string systemErrorText(int error) {
  for (const auto& entry : kErrorTexts)
    if (entry.error == error) return std::string(entry.text);
  return "erro do sistema " + std::to_string(error);
}

std::string systemErrorOf(std::string_view message) {
  for (const auto& entry : kErrorTexts) {
    const std::string_view english = std::strerror(entry.error);
    if (message.find(english) != std::string_view::npos) return std::string(entry.text);
  }
  return std::string(message);
}

}  // namespace board::system
