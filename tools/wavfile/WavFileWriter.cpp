// SPDX-License-Identifier: BSD-3-Clause
#include "WavFileWriter.h"

#include <sndfile.h>

namespace ktx_tools {

// Keeps one libsndfile handle in a unique_ptr whose deleter closes it, so close, the destructor
// and a repeated open end a file the same way.
void WavFileWriter::Closer::operator()(sf_private_tag* file) const { sf_close(file); }

WavFileWriter::~WavFileWriter() { close(); }

bool WavFileWriter::open(const std::filesystem::path& path, std::string& error, int sampleRate_hz) {
  close();
  SF_INFO format{};
  format.samplerate = sampleRate_hz;
  format.channels = 1;
  format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &format);
  if (file == nullptr) {
    error = "não foi possível criar \"" + path.string() + "\": " + sf_strerror(nullptr);
    return false;
  }
  // Makes libsndfile update the header after each write.
  sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  file_.reset(file);
  samplesWritten_ = 0;
  return true;
}

bool WavFileWriter::write(std::span<const board::Sample> samples) {
  if (!file_) return false;
  const sf_count_t put = sf_write_short(file_.get(), samples.data(), static_cast<sf_count_t>(samples.size()));
  // A short write returns false but still counts the samples that went in.
  if (put > 0) samplesWritten_ += static_cast<std::size_t>(put);
  return put == static_cast<sf_count_t>(samples.size());
}

// Harmless when nothing is open; the sample count stays readable until the next open.
void WavFileWriter::close() { file_.reset(); }

}  // namespace ktx_tools
