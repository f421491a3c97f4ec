// Keeps every prompt decoded once, so that queuing a play never touches the disk twice for the same clip.
// Lookups happen when a play is queued (not per frame), so one mutex guards everything; a load runs under it,
// which also means two threads asking for the same clip decode it only once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "prompts/PcmOrError.h"

namespace board::prompts {

// Stock-signal files are named "<stem>.wav"; whatever format libsndfile reads may sit behind that name.
std::string stockSignalFileName(std::string_view stem);

class PromptCache {
public:
    // `<folder>/<stem>.wav`, loaded on first use and kept until dropFolder() or clear().
    // "/a/b" and "/a/b/" are the same folder. Failures are not kept: a file put there later is found.
    PcmOrError get(const std::filesystem::path& folder, std::string_view stem);

    // A sound file named by full path (a play-list item); re-read when its modification time or size changes.
    PcmOrError getFile(const std::filesystem::path& file);

    void dropFolder(const std::filesystem::path& folder);
    void clear();

private:
    struct FileEntry {
        std::filesystem::file_time_type modified;
        std::uintmax_t size_bytes = 0;
        PcmPtr pcm;
    };
    using StemMap = std::map<std::string, PcmPtr, std::less<>>;

    std::mutex mutex_;
    std::map<std::string, StemMap, std::less<>> folders_;
    std::map<std::string, FileEntry, std::less<>> files_;
};

}  // namespace board::prompts
