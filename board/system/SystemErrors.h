// SPDX-License-Identifier: BSD-3-Clause
// The C library's errors in the operator's language: the errno values the board meets are told in
// Portuguese, any other by its number. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace board::system {

// "permissão negada", "sem espaço no dispositivo", ...; "erro do sistema N" for the rest.
std::string systemErrorText(int error);

// A library's message that holds the C library's own words for an error ("...: No space left
// on device", libsndfile's "System error : ..."): those words in Portuguese; the message as it is
// when it holds none.
std::string systemErrorOf(std::string_view message);

}  // namespace board::system
