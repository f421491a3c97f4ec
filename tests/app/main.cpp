// SPDX-License-Identifier: BSD-3-Clause
// Runs one window test class, named by the first argument, inside the program's application object.
#include <cstring>
#include <memory>
#include <vector>

#include <QtTest>

#include "PlaylistApplication.h"

// Runs the window tests from a table of names and factory functions, one after another in one
// process. The factories are defined in the test files and declared here by hand, so a new test
// class needs both a declaration and a table row.
std::unique_ptr<QObject> makeLayoutTest();
std::unique_ptr<QObject> makeStatusLogTest();
std::unique_ptr<QObject> makeStartupTest();
std::unique_ptr<QObject> makeBindingTest();
std::unique_ptr<QObject> makeLineControlTest();
std::unique_ptr<QObject> makeSpeechCommandTest();
std::unique_ptr<QObject> makePlayListTest();
std::unique_ptr<QObject> makeReadMeTest();
std::unique_ptr<QObject> makeEndToEndTest();
std::unique_ptr<QObject> makeFarEndToolTest();
std::unique_ptr<QObject> makeKeyboardTest();
std::unique_ptr<QObject> makeSignalTest();
std::unique_ptr<QObject> makeTranslationTest();

int main(int argc, char** argv) {
  const std::vector<std::pair<const char*, std::unique_ptr<QObject> (*)()>> tests = {
      {"layout", makeLayoutTest},
      {"statuslog", makeStatusLogTest},
      {"startup", makeStartupTest},
      {"binding", makeBindingTest},
      {"linecontrol", makeLineControlTest},
      {"speech", makeSpeechCommandTest},
      {"playlist", makePlayListTest},
      {"readme", makeReadMeTest},
      {"endtoend", makeEndToEndTest},
      {"farend", makeFarEndToolTest},
      {"keyboard", makeKeyboardTest},
      {"signals", makeSignalTest},
      {"translations", makeTranslationTest},
  };
  // Qt needs the application object before any widget. The table holds only function pointers, so
  // no test object exists yet.
  PlaylistApplication app(argc, argv);
  int status = 0;
  const char* only = argc > 1 ? argv[1] : nullptr;
  for (const auto& [name, make] : tests) {
    if (only && std::strcmp(only, name) != 0) continue;
    auto test = make();
    // Qt Test gets an argument count of 1, or it would take the class name for a test function.
    // The results are or-ed, so one failure makes the exit status nonzero.
    status |= QTest::qExec(test.get(), 1, argv);
  }
  return status;
}
