// SPDX-License-Identifier: BSD-3-Clause
// System errors in the operator's language, spdlog's own included.
#include "system/SystemErrors.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "trace/BoardTrace.h"

namespace board::system {
namespace {

// Checks the Portuguese wording of system errors, first by number and by message text, then
// through a trace whose writes really fail. The second test changes process-wide limits, so that
// work runs in the child process of EXPECT_EXIT and leaves the other tests untouched.
TEST(SystemErrors, TheErrorsTheBoardMeetsArePortugueseAndTheRestKeepTheirNumber) {
  struct Case {
    int error;
    const char* text;
  };
  const Case cases[] = {
      {EACCES, "permissão negada"},
      {EISDIR, "é uma pasta"},
      {ENOSYS, "função não implementada"},
      {ENOSPC, "sem espaço no dispositivo"},
      {ENOENT, "arquivo ou pasta inexistente"},
      {EADDRINUSE, "o endereço já está em uso"},
      {4000, "erro do sistema 4000"},
  };
  for (const auto& c : cases) EXPECT_EQ(systemErrorText(c.error), c.text) << c.error;
  // A library's message that ends in the C library's words.
  EXPECT_EQ(systemErrorOf(std::string("Failed flush to file /x/placa.log: ") + std::strerror(ENOSPC)),
            "sem espaço no dispositivo");
  EXPECT_EQ(systemErrorOf(std::string("System error : ") + std::strerror(EACCES) + "."), "permissão negada");
  // Text that ends in no known system error comes back unchanged.
  EXPECT_EQ(systemErrorOf("algo sem erro do sistema"), "algo sem erro do sistema");
}

// A file-size limit stands in for a full disk under the trace.
TEST(SystemErrors, TheTracesOwnWriteFailuresAreToldInPortugueseOnce) {
  const auto folder = std::filesystem::temp_directory_path() / ("ktx-trace-" + std::to_string(::getpid()));
  const auto failToWrite = [&folder] {
    // Without this the signal would kill the process at the limit; ignored, it lets the write fail
    // with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{4096, RLIM_INFINITY};
    // Codes 2 and 3 tell a failed setup apart from the expected 0.
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) std::_Exit(2);
    std::string why;
    if (!trace::open(folder / "placa.log", why)) std::_Exit(3);
    for (int i = 0; i < 1000; ++i) trace::info("uma linha do log que não cabe mais no arquivo " + std::to_string(i));
    // _Exit runs no destructors or exit handlers, so the trace has to be closed first.
    trace::close();
    std::_Exit(0);
  };
  // The pattern is anchored at both ends of stderr, so a second report of the same failure would
  // not match.
  EXPECT_EXIT(failToWrite(), ::testing::ExitedWithCode(0),
              "^kantorix4: o log da placa não pôde ser gravado em [^\n]*placa.log: arquivo grande demais\n$");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace board::system
