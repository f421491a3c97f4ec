// SPDX-License-Identifier: BSD-3-Clause
// The trace's file when its disk fills up and empties again (a file-size limit stands in for
// it): whole lines only, and where some could not be written, a line that says how many.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <spdlog/logger.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

#include "trace/GapMarkingSink.h"

namespace board::trace {
namespace {

TEST(TraceGap, LinesThatCouldNotBeWrittenAreCountedWhereTheyAreMissing) {
  const auto folder = std::filesystem::temp_directory_path() / ("ktx-tracegap-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto file = folder / "placa.log";
  const auto fillAndEmpty = [&file] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{4096, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) std::_Exit(2);
    int recovered = 0, failures = 0;
    auto sink = std::make_shared<GapMarkingSink>(
        file.string(), 1 << 20, 1, [](std::FILE*) {}, [&] { ++recovered; });
    spdlog::logger logger("placa", sink);
    logger.set_pattern("%v");
    logger.flush_on(spdlog::level::info);
    logger.set_error_handler([&](const std::string&) { ++failures; });
    constexpr int kLines = 200;
    for (int i = 0; i < kLines; ++i) logger.info("linha {} de um log que enche o disco", i);
    const rlimit room{RLIM_INFINITY, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &room) != 0) std::_Exit(3);
    logger.info("de volta");

    std::ifstream in(file);
    std::string line;
    int next = 0;
    while (std::getline(in, line) && line.starts_with("linha ")) {
      if (line != "linha " + std::to_string(next) + " de um log que enche o disco") std::_Exit(4);
      ++next;
    }
    const int lost = kLines - next;
    std::fprintf(stderr, "%d written, then: %s\n", next, line.c_str());
    if (next == 0 || lost <= 0 || failures != lost || recovered != 1) std::_Exit(5);
    if (line != GapMarkingSink::gapText(static_cast<std::uint64_t>(lost))) std::_Exit(6);
    if (!std::getline(in, line) || line != "de volta" || std::getline(in, line)) std::_Exit(7);
    std::_Exit(0);
  };
  EXPECT_EXIT(fillAndEmpty(), ::testing::ExitedWithCode(0), "written, then: \\(faltam aqui [0-9]+ linhas do log");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace board::trace
