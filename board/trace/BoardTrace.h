// SPDX-License-Identifier: BSD-3-Clause
// The board's trace: what a support engineer reads to learn what the board did (its starts and
// stops, registrations, calls and SIP errors), one time-stamped line each, in a file of the
// user's state folder that is rotated by size. Lines are handed to a writer thread of the
// trace's own, so a caller never waits for the disk. Any thread but the media thread, which
// must hand what it has to tell to another thread first. Never give it a secret.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace board::trace {

inline constexpr std::size_t kMaxFile_bytes = 5 * 1024 * 1024;
inline constexpr std::size_t kKeptFiles = 3;  // placa.log and placa.1.log .. placa.3.log
// What strangers cause (refusals, challenges, connections turned away, garbage) goes to a file
// of its own, rotated on its own, so that no flood of it can push a call's lines out of the
// trace: placa-recusas.log beside placa.log, and placa-recusas.1.log.
inline constexpr std::string_view kRefusalsSuffix = "-recusas";
inline constexpr std::size_t kKeptRefusalFiles = 1;
// How often the trace says, in one line, how many went to the refusals' file and from where.
inline constexpr int kRefusalSummary_s = 60;

// Starts writing to `file` (its folder made private when it is made); a trace already open on
// another file is closed first. False, with why, when the file cannot be opened: the trace is
// then off.
bool open(const std::filesystem::path& file, std::string& why);
// Writes what is pending and stops; later lines are dropped until the next open.
void close();
bool isOpen();

// One line; dropped when the trace is off. An error line is marked as such.
void info(std::string_view text);
void error(std::string_view text);

// A line a flood could repeat (a refusal, a complaint of the SIP stack): lines of one `kind`
// from one `source` pass up to TraceLimiter::kLines_per_s a second, and what was left out is
// told in one line once the second is over (at the next limited line, or flushLimited()).
// `source` is the peer's address as the line names it.
void limited(std::string_view kind, std::string_view source, std::string_view text, bool isError = false);
// A line a stranger caused, to the refusals' file, limited as limited() is; `source` is the
// peer's address.
void refusal(std::string_view kind, std::string_view source, std::string_view text);
// Where the refusals go while the trace is open on `file`.
std::filesystem::path refusalsFile(const std::filesystem::path& file);
// Writes the summaries of the seconds that are over, and each kRefusalSummary_s the count of
// refusals; call it about once a second while floods may come.
void flushLimited();

}  // namespace board::trace
