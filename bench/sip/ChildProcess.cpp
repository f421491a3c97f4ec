// SPDX-License-Identifier: BSD-3-Clause
#include "ChildProcess.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace bench {

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::vector<int>& cpus,
            const std::filesystem::path& output, const std::vector<int>& keep) {
  std::vector<char*> args, vars;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(cpu, &set);
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = ::fork();
  if (pid != 0) {
    ::close(out);
    return pid;
  }
  // Only what may be called between fork and exec.
  (void)::sched_setaffinity(0, sizeof set, &set);
  for (int fd : keep) (void)::fcntl(fd, F_SETFD, 0);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(out, STDERR_FILENO);
  ::execve(args[0], args.data(), vars.data());
  ::_exit(127);
}

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string var(*e);
    const std::string name = var.substr(0, var.find('='));
    if (!set.contains(name) && name != "QT_QPA_PLATFORM" && name != "LD_PRELOAD") env.push_back(var);
  }
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);
  return env;
}

void endChild(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

LineChannel::LineChannel() {
  int commands[2], replies[2];
  if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0) std::abort();
  theirCommands_ = commands[0];
  out_ = commands[1];
  in_ = replies[0];
  theirReplies_ = replies[1];
}

LineChannel::LineChannel(int in, int out) : out_(out), in_(in) {}

LineChannel LineChannel::inherited(int commands, int replies) { return LineChannel(commands, replies); }

LineChannel::~LineChannel() {
  for (int fd : {out_, in_, theirCommands_, theirReplies_})
    if (fd >= 0) ::close(fd);
}

void LineChannel::handedOver() {
  ::close(theirCommands_);
  ::close(theirReplies_);
  theirCommands_ = theirReplies_ = -1;
}

void LineChannel::say(const std::string& line) {
  const std::string whole = line + "\n";
  (void)!::write(out_, whole.data(), whole.size());
}

std::optional<std::string> LineChannel::next() {
  for (;;) {
    if (const auto end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    char chunk[1024];
    const ssize_t n = ::read(in_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace bench
