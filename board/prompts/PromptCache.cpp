#include "prompts/PromptCache.h"

#include <system_error>

#include "prompts/PromptErrors.h"
#include "prompts/PromptFile.h"

namespace board::prompts {
namespace {

namespace fs = std::filesystem;

std::string folderKey(const fs::path& folder) {
    std::string key = folder.lexically_normal().string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

}  // namespace

std::string stockSignalFileName(std::string_view stem) {
    std::string name(stem);
    name += ".wav";
    return name;
}

PcmOrError PromptCache::get(const fs::path& folder, std::string_view stem) {
    // A stem is a bare name; one with a separator would reach outside the folder.
    if (stem.empty() || stem.find('/') != std::string_view::npos) {
        return PcmOrError::failure(promptErrorText(PromptFault::InvalidStem, fs::path(stem)));
    }
    const std::string key = folderKey(folder);

    std::lock_guard lock(mutex_);
    StemMap& stems = folders_[key];
    if (const auto found = stems.find(stem); found != stems.end()) return PcmOrError::success(found->second);

    PcmOrError loaded = loadPrompt(fs::path(key) / stockSignalFileName(stem));
    if (loaded) stems.emplace(std::string(stem), loaded.pcm);
    return loaded;
}

PcmOrError PromptCache::getFile(const fs::path& file) {
    const std::string key = file.lexically_normal().string();
    std::error_code timeError;
    std::error_code sizeError;
    const auto modified = fs::last_write_time(key, timeError);
    const auto size_bytes = fs::file_size(key, sizeError);

    std::lock_guard lock(mutex_);
    if (timeError || sizeError) {
        files_.erase(key);
        return loadPrompt(key);  // names the cause: missing, a folder, ...
    }
    if (const auto found = files_.find(key);
        found != files_.end() && found->second.modified == modified && found->second.size_bytes == size_bytes) {
        return PcmOrError::success(found->second.pcm);
    }

    PcmOrError loaded = loadPrompt(key);
    if (loaded) {
        files_[key] = FileEntry{modified, size_bytes, loaded.pcm};
    } else {
        files_.erase(key);
    }
    return loaded;
}

void PromptCache::dropFolder(const fs::path& folder) {
    const std::string key = folderKey(folder);
    std::lock_guard lock(mutex_);
    folders_.erase(key);
}

void PromptCache::clear() {
    std::lock_guard lock(mutex_);
    folders_.clear();
    files_.clear();
}

}  // namespace board::prompts
