// SPDX-License-Identifier: BSD-3-Clause
#include "prompts/PromptFile.h"

#include <sndfile.h>

#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "prompts/PromptErrors.h"
#include "prompts/TelephoneConversion.h"

namespace board::prompts {
namespace {

namespace fs = std::filesystem;

// Decoding a block at a time keeps a lying header from asking for a huge buffer up front, and the
// whole file as floats from ever being in memory at once.
constexpr sf_count_t kReadBlock_frames = 4096;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

PcmOrError fail(PromptFault fault, const fs::path& path, std::string_view detail = {}) {
    return PcmOrError::failure(promptErrorText(fault, path, detail));
}

}  // namespace

PcmOrError loadPrompt(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) return fail(PromptFault::Missing, path);
    // Opening a FIFO or a device would block or read forever.
    if (!fs::is_regular_file(status)) return fail(PromptFault::NotARegularFile, path);
    if (fs::file_size(path, ec) == 0 && !ec) return fail(PromptFault::Empty, path);

    SF_INFO info{};
    SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) return fail(PromptFault::Unreadable, path, sf_strerror(nullptr));
    if (info.channels <= 0 || info.samplerate <= 0) {
        return fail(PromptFault::Unreadable, path, "cabeçalho inválido");
    }
    if (info.samplerate < kMinPromptRate_hz || info.samplerate > kMaxPromptRate_hz) {
        return fail(PromptFault::RateOutOfRange, path, std::to_string(info.samplerate));
    }
    // The header's length is checked first, and what is read after it too: a header may lie.
    const sf_count_t maxFrames = static_cast<sf_count_t>(info.samplerate) * kMaxPromptLength_s;
    if (info.frames > maxFrames) return fail(PromptFault::TooLong, path);

    TelephoneConverter converter;
    std::string reason;
    if (!converter.begin(info.samplerate, info.channels, reason)) {
        return fail(PromptFault::RateConversion, path, reason);
    }
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> block(static_cast<std::size_t>(kReadBlock_frames) * channels);
    sf_count_t framesRead = 0;
    for (sf_count_t got; (got = sf_readf_float(file.get(), block.data(), kReadBlock_frames)) > 0;) {
        framesRead += got;
        if (framesRead > maxFrames) return fail(PromptFault::TooLong, path);
        if (!converter.add(std::span<const float>(block.data(), static_cast<std::size_t>(got) * channels), reason)) {
            return fail(PromptFault::RateConversion, path, reason);
        }
    }
    if (framesRead == 0) return fail(PromptFault::Empty, path);
    if (!converter.finish(reason)) return fail(PromptFault::RateConversion, path, reason);
    return PcmOrError::success(std::make_shared<const Pcm>(converter.take()));
}

}  // namespace board::prompts
