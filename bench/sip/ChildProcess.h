// SPDX-License-Identifier: BSD-3-Clause
// Another process for a bench to measure or to keep apart from what it measures: started on the
// CPUs it is given (as taskset would), its output into a file, and spoken to a line at a time
// over two pipes whose ends it inherits.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// argv[0] is the program's path. Of this process's descriptors only `keep` are inherited.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::vector<int>& cpus,
            const std::filesystem::path& output, const std::vector<int>& keep = {});
// This process's environment with `set` set, and without QT_QPA_PLATFORM and LD_PRELOAD.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& set);
// SIGTERM, then the wait for it.
void endChild(pid_t pid);

// Two pipes: lines from here to the other process and back.
class LineChannel {
 public:
  LineChannel();
  ~LineChannel();
  LineChannel(const LineChannel&) = delete;
  LineChannel& operator=(const LineChannel&) = delete;

  // The other process's ends, to be inherited, then closed here once it has them.
  int theirCommands() const { return theirCommands_; }
  int theirReplies() const { return theirReplies_; }
  std::vector<int> theirs() const { return {theirCommands_, theirReplies_}; }
  void handedOver();

  void say(const std::string& line);
  // The next line, or nothing once the other end is closed.
  std::optional<std::string> next();

  // The other process's side, given the two descriptors it inherited.
  static LineChannel inherited(int commands, int replies);

 private:
  LineChannel(int in, int out);
  int theirCommands_ = -1, theirReplies_ = -1;
  int out_ = -1, in_ = -1;
  std::string buffer_;
};

}  // namespace bench
