// SPDX-License-Identifier: BSD-3-Clause
#include "audioio/CallRecorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include "system/CheckedOpen.h"
#include "system/SystemErrors.h"

// Writes interleaved stereo audio to a WAV file whose header is kept in step with the audio.
// open() makes the folders, claims an unused name and writes a header for zero frames; write()
// then places its audio where framesWritten_ says, raises that count and has the header rewritten
// from it. The descriptor is the other shared state: -1 means no recording, and write() then
// returns false. A failed write ends the recording through closeCut(), a normal one ends through
// close(). Offsets must be 64-bit because audio may go on past the 4 GiB a header can state.
static_assert(sizeof(off_t) == 8, "recordings need 64-bit file offsets");

namespace board::audioio {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kFolderMode = 0700;  // call audio is private
constexpr mode_t kFileMode = 0600;
constexpr int kMaxNameAttempts = 1000;
// Eight seconds of a call set aside at a time: a call sets aside once every few seconds.
constexpr off_t kSetAsideStep_bytes = 256 * 1024;

std::string systemReason(int error) { return system::systemErrorText(error); }

// Spelled out byte by byte: the file is little-endian whatever the host.
template <typename Unsigned>
unsigned char* putLittleEndian(unsigned char* out, Unsigned value) {
  // Lowest byte first: 8000 is 0x1F40, so as 32 bits it goes out as 40 1F 00 00.
  for (std::size_t i = 0; i < sizeof value; ++i) *out++ = static_cast<unsigned char>(value >> (8 * i));
  return out;
}

// The array of 5 is four letters and the terminator, which is not copied.
unsigned char* putTag(unsigned char* out, const char (&tag)[5]) { return std::copy_n(tag, 4, out); }

// The largest whole number of frames whose sizes still fit the header's 32-bit fields: 4294967248
// bytes. The RIFF size, 36 more than the data, then cannot wrap.
constexpr std::uint32_t kLargestData_bytes =
    (0xFFFFFFFFu - CallRecorder::kHeader_bytes) / CallRecorder::kFrame_bytes * CallRecorder::kFrame_bytes;

// The canonical 44 bytes: RIFF/WAVE, a 16-byte PCM fmt chunk, the data chunk's heading.
std::array<unsigned char, CallRecorder::kHeader_bytes> headerFor(std::uint32_t data_bytes) {
  constexpr std::uint16_t kPcm = 1;
  constexpr std::uint16_t kBits = 8 * sizeof(Sample);
  std::array<unsigned char, CallRecorder::kHeader_bytes> header{};
  unsigned char* out = header.data();
  out = putTag(out, "RIFF");
  // The RIFF size leaves out the tag and the size field itself, hence 44 - 8 = 36 plus the audio.
  out = putLittleEndian<std::uint32_t>(out, static_cast<std::uint32_t>(CallRecorder::kHeader_bytes - 8) + data_bytes);
  out = putTag(out, "WAVE");
  out = putTag(out, "fmt ");
  out = putLittleEndian<std::uint32_t>(out, 16);
  out = putLittleEndian<std::uint16_t>(out, kPcm);
  out = putLittleEndian<std::uint16_t>(out, CallRecorder::kChannels);
  out = putLittleEndian<std::uint32_t>(out, kSampleRate_hz);
  out = putLittleEndian<std::uint32_t>(out, kSampleRate_hz * CallRecorder::kFrame_bytes);
  out = putLittleEndian<std::uint16_t>(out, CallRecorder::kFrame_bytes);
  out = putLittleEndian<std::uint16_t>(out, kBits);
  out = putTag(out, "data");
  putLittleEndian<std::uint32_t>(out, data_bytes);
  return header;
}

// mkdir -p, giving the folders it makes mode 0700 and leaving existing ones as they are. On
// failure, the folder it could not make and why.
bool makeFolders(const fs::path& folder, fs::path& failed, int& cause) {
  fs::path partial;
  for (const fs::path& part : folder) {
    partial /= part;
    // These parts still join the path being built, but there is nothing to create for them.
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    if (::mkdir(partial.c_str(), kFolderMode) == 0) continue;
    // Saved at once, since the stat() below may overwrite errno.
    cause = errno;
    struct stat info {};
    if (cause == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    // The name is taken by something that is not a folder, so "not a directory" tells the operator
    // more than "already exists".
    if (cause == EEXIST) cause = ENOTDIR;
    failed = partial;
    return false;
  }
  return true;
}

}  // namespace

bool CallRecorder::checkFolder(const fs::path& folder, std::string& error) {
  const std::string cannot = "não é possível gravar as chamadas em " + folder.string() + ": ";
  fs::path failed;
  int cause = 0;
  if (!makeFolders(folder, failed, cause)) {
    // The folder that failed is named only when it is a parent, as the message already opens with
    // the requested one.
    error = cannot + (failed == folder ? "" : "não foi possível criar " + failed.string() + ": ") + systemReason(cause);
    return false;
  }
  // An unnamed file leaves nothing behind; where the file system has none, a named one is removed.
  int probe = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kFileMode);
  // Only the errors that mean unnamed files are unsupported lead to the second try; others, such
  // as a denied permission, are reported as they are.
  if (probe < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    std::string name = (folder / ".kantorix4-XXXXXX").string();
    probe = ::mkostemp(name.data(), O_CLOEXEC);
    if (probe >= 0) ::unlink(name.c_str());
  }
  if (probe < 0) {
    error = cannot + systemReason(errno);
    return false;
  }
  ::close(probe);
  return true;
}

CallRecorder::~CallRecorder() { close(); }

CallRecorder::CallRecorder(CallRecorder&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      path_(std::move(other.path_)),
      lastError_(std::move(other.lastError_)),
      framesWritten_(other.framesWritten_),
      setAside_bytes_(other.setAside_bytes_),
      setsAside_(other.setsAside_) {}

CallRecorder& CallRecorder::operator=(CallRecorder&& other) noexcept {
  if (this != &other) {
    close();
    descriptor_ = std::exchange(other.descriptor_, -1);
    path_ = std::move(other.path_);
    lastError_ = std::move(other.lastError_);
    framesWritten_ = other.framesWritten_;
    setAside_bytes_ = other.setAside_bytes_;
    setsAside_ = other.setsAside_;
  }
  return *this;
}

std::string CallRecorder::fileNameFor(int port, std::chrono::system_clock::time_point start, int attempt) {
  using namespace std::chrono;
  const std::time_t seconds = system_clock::to_time_t(start);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The remainder is negative for a time before the epoch; adding 1000 and reducing again keeps it
  // in 0 to 999, so -250 becomes 750.
  const auto millisecond = static_cast<int>(
      (duration_cast<milliseconds>(start.time_since_epoch()) % 1000 + milliseconds(1000)).count() % 1000);

  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  char millis[8];
  std::snprintf(millis, sizeof millis, "-%03d", millisecond);

  std::string name = "porta" + std::to_string(port) + "-" + stamp + millis;
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name + ".wav";
}

bool CallRecorder::open(const fs::path& folder, int port, std::chrono::system_clock::time_point start) {
  close();
  lastError_.clear();
  path_.clear();
  framesWritten_ = 0;
  setAside_bytes_ = 0;
  setsAside_ = true;

  fs::path failed;
  int cause = 0;
  if (!makeFolders(folder, failed, cause)) {
    return fail("não foi possível criar a pasta " + failed.string() + ": " + systemReason(cause));
  }

  fs::path candidate;
  for (int attempt = 1; attempt <= kMaxNameAttempts && descriptor_ < 0; ++attempt) {
    candidate = folder / fileNameFor(port, start, attempt);
    system::CheckedFile created = system::openCheckedFile(
        candidate, {.flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, .createMode = kFileMode});
    if (!created && created.openError != EEXIST) {
      return fail("não foi possível criar o arquivo " + candidate.string() + ": " + created.problem);
    }
    descriptor_ = created.fd.release();
  }
  if (descriptor_ < 0) {
    return fail("não foi possível criar o arquivo de gravação em " + folder.string() + ": todos os nomes já existem");
  }

  path_ = candidate;
  if (!writeHeader()) {
    const std::string reason = systemReason(errno);
    releaseDescriptor();
    ::unlink(candidate.c_str());
    path_.clear();
    return fail("não foi possível gravar em " + candidate.string() + ": " + reason);
  }
  return true;
}

bool CallRecorder::write(std::span<const Sample> samples) {
  if constexpr (std::endian::native == std::endian::little) {
    return write(std::as_bytes(samples));
  } else {
    // The caller's samples are read-only, so the swap to the file's byte order is done on a copy.
    std::vector<Sample> swapped(samples.begin(), samples.end());
    for (Sample& s : swapped) s = static_cast<Sample>(__builtin_bswap16(static_cast<std::uint16_t>(s)));
    return write(std::as_bytes(std::span(swapped)));
  }
}

bool CallRecorder::write(std::span<const std::byte> first, std::span<const std::byte> second) {
  const std::array<std::span<const std::byte>, 2> pieces{first, second};
  return write(std::span<const std::span<const std::byte>>(pieces));
}

bool CallRecorder::write(std::span<const std::span<const std::byte>> pieces) {
  if (descriptor_ < 0) return false;
  std::size_t whole = 0;
  for (const auto& piece : pieces) whole += piece.size();
  if (whole == 0) return true;
  const auto end = static_cast<off_t>(kHeader_bytes + static_cast<std::uint64_t>(framesWritten_) * kFrame_bytes);
  setAsideUpTo(end + static_cast<off_t>(whole));
  // A regular file takes it all at once; a short write is followed up until it fails outright.
  std::vector<iovec> rest;
  rest.reserve(std::min<std::size_t>(pieces.size(), IOV_MAX));
  std::size_t next = 0;      // the first piece not wholly written
  std::size_t intoNext = 0;  // how much of it is
  for (std::size_t done = 0; done < whole;) {
    rest.clear();
    for (std::size_t i = next; i < pieces.size() && rest.size() < IOV_MAX; ++i) {
      const std::size_t skip = i == next ? intoNext : 0;
      if (pieces[i].size() > skip)
        rest.push_back({const_cast<std::byte*>(pieces[i].data() + skip), pieces[i].size() - skip});
    }
    const ssize_t written =
        ::pwritev(descriptor_, rest.data(), static_cast<int>(rest.size()), end + static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      fail("não foi possível gravar em " + path_.string() + ": " + systemReason(written < 0 ? errno : ENOSPC));
      undoFailedWrite();
      return false;
    }
    done += static_cast<std::size_t>(written);
    for (auto left = static_cast<std::size_t>(written); left > 0 && next < pieces.size();) {
      const std::size_t inPiece = std::min(left, pieces[next].size() - intoNext);
      left -= inPiece;
      intoNext += inPiece;
      if (intoNext == pieces[next].size()) {
        ++next;
        intoNext = 0;
      }
    }
  }
  framesWritten_ += static_cast<std::int64_t>(whole / kFrame_bytes);
  // The sizes follow the audio at once: a program that dies keeps a playable file.
  if (!writeHeader()) {
    fail("não foi possível gravar em " + path_.string() + ": " + systemReason(errno));
    framesWritten_ -= static_cast<std::int64_t>(whole / kFrame_bytes);
    undoFailedWrite();
    return false;
  }
  return true;
}

void CallRecorder::setAsideUpTo(off_t end) {
  if (!setsAside_ || end <= setAside_bytes_) return;
  const off_t upTo = (end + kSetAsideStep_bytes - 1) / kSetAsideStep_bytes * kSetAsideStep_bytes;
  if (::fallocate(descriptor_, FALLOC_FL_KEEP_SIZE, setAside_bytes_, upTo - setAside_bytes_) == 0) {
    setAside_bytes_ = upTo;
    return;
  }
  // A file system that cannot (tmpfs before 3.5, some network ones) is not asked again; a full
  // one is asked at the next write, and the write itself finds whether the audio fits.
  if (errno != ENOSPC && errno != EINTR && errno != EDQUOT) setsAside_ = false;
}

bool CallRecorder::close() {
  if (descriptor_ < 0) return true;
  // What was set aside past the audio goes back to the file system: cutting the file at its
  // own size does that.
  if (setAside_bytes_ > 0) {
    const auto size = static_cast<off_t>(kHeader_bytes + static_cast<std::uint64_t>(framesWritten_) * kFrame_bytes);
    while (::ftruncate(descriptor_, size) != 0 && errno == EINTR) {
    }
  }
  // The header is already true to every write; closing is what may still fail (a network disk).
  const bool ok = ::close(std::exchange(descriptor_, -1)) == 0;
  if (!ok) lastError_ = "não foi possível concluir a gravação " + path_.string() + ": " + systemReason(errno);
  return ok;
}

bool CallRecorder::writeHeader() {
  const auto data_bytes = static_cast<std::uint64_t>(framesWritten_) * kFrame_bytes;
  // A call longer than a WAV file can say (about 37 hours) keeps the largest size it can.
  const auto said_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(data_bytes, kLargestData_bytes));
  const auto header = headerFor(said_bytes);
  // All 44 bytes go in one call at offset 0. Callers read errno after a false return, so a short
  // write, which sets none, is given ENOSPC.
  for (;;) {
    const ssize_t written = ::pwrite(descriptor_, header.data(), header.size(), 0);
    if (written == static_cast<ssize_t>(header.size())) return true;
    if (written < 0 && errno == EINTR) continue;
    if (written >= 0) errno = ENOSPC;
    return false;
  }
}

void CallRecorder::undoFailedWrite() {
  // What reached the disk of the failed write is dropped: the file keeps the writes that
  // succeeded, and its header says so.
  const auto data_bytes = static_cast<off_t>(framesWritten_ * static_cast<std::int64_t>(kFrame_bytes));
  // Cutting the file gives back what was set aside past its end too.
  setAside_bytes_ = 0;
  if (::ftruncate(descriptor_, static_cast<off_t>(kHeader_bytes) + data_bytes) != 0 || !writeHeader())
    lastError_ += "; o cabeçalho do arquivo não pôde ser corrigido: " + systemReason(errno);
}

bool CallRecorder::fail(std::string text) {
  lastError_ = std::move(text);
  return false;
}

// Unlike close(), leaves lastError_ alone, so the reason for the failure survives the cleanup.
void CallRecorder::releaseDescriptor() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

}  // namespace board::audioio
