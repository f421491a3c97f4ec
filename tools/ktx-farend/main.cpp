// SPDX-License-Identifier: BSD-3-Clause
// ktx-farend: the telephone at the other end of one of the board's simulated lines.
#include <iostream>
#include <string_view>
#include <variant>
#include <vector>

#include "FarEndArguments.h"
#include "InterruptFlag.h"
#include "StandardOutput.h"
#include "ToolCommands.h"

namespace {

using namespace ktx_farend_tool;
constexpr std::string_view program = "ktx-farend";

int runTool(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto parsed = parseFarEndArguments(arguments);
  if (const auto* usage = std::get_if<UsageError>(&parsed)) {
    std::cerr << program << ": " << usage->message << "\n\n" << usageText(program);
    return kExitUsage;
  }
  const auto& request = std::get<FarEndRequest>(parsed);
  if (request.command == ToolCommand::Help) {
    std::cout << usageText(program);
    return kExitDone;
  }
  if (request.command == ToolCommand::Version) {
    std::cout << versionText(program);
    return kExitDone;
  }
  catchInterrupts();
  return runFarEndRequest(request, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  const int code = runTool(argc, argv);
  return ktx_output::standardOutputWritten(program) ? code : kExitFailed;
}
