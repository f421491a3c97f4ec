#include "prompts/PromptFile.h"

#include <sndfile.h>

#include <memory>
#include <system_error>
#include <vector>

#include "prompts/PromptErrors.h"
#include "prompts/TelephoneConversion.h"

namespace board::prompts {
namespace {

namespace fs = std::filesystem;

// Reading in blocks keeps a lying header (a huge frame count) from asking for a huge buffer up front.
constexpr sf_count_t kReadBlock_frames = 4096;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

PcmOrError fail(PromptFault fault, const fs::path& path, std::string_view detail = {}) {
    return PcmOrError::failure(promptErrorText(fault, path, detail));
}

std::vector<float> readAllFrames(SNDFILE* file, int channelCount) {
    std::vector<float> interleaved;
    std::vector<float> block(static_cast<std::size_t>(kReadBlock_frames) * static_cast<std::size_t>(channelCount));
    for (;;) {
        const sf_count_t got = sf_readf_float(file, block.data(), kReadBlock_frames);
        if (got <= 0) break;
        interleaved.insert(interleaved.end(), block.begin(), block.begin() + got * channelCount);
    }
    return interleaved;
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

    std::vector<float> mono = downmixToMono(readAllFrames(file.get(), info.channels), info.channels);
    if (mono.empty()) return fail(PromptFault::Empty, path);

    std::string reason;
    if (!resampleToTelephoneRate(mono, info.samplerate, reason)) return fail(PromptFault::RateConversion, path, reason);

    return PcmOrError::success(std::make_shared<const Pcm>(quantizeToPcm(mono)));
}

}  // namespace board::prompts
