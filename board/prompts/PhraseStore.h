// SPDX-License-Identifier: BSD-3-Clause
// The phrases of the stock-signal folder in use, decoded on a thread of their own from the moment
// the folder is set, so that a speech command never reads a file: it takes each phrase as it is,
// decoded or still on its way (the media thread then waits for it), or learns at once why it
// cannot be had. A phrase is read once per setting of the folder: to read swapped files again,
// set the folder again. Any thread; nothing but the store's own thread touches the disk.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/ClipSlot.h"
#include "prompts/PcmOrError.h"

namespace board::prompts {

// Stock-signal files are named "<stem>.wav"; whatever format libsndfile reads may sit behind that name.
std::string stockSignalFileName(std::string_view stem);

class PhraseStore {
 public:
  using Loader = std::function<PcmOrError(const std::filesystem::path& file)>;

  // `stems` are the phrases a folder holds, as "<stem>.wav" each; `load` decodes one file.
  explicit PhraseStore(const std::vector<std::string_view>& stems, Loader load);
  ~PhraseStore();
  PhraseStore(const PhraseStore&) = delete;
  PhraseStore& operator=(const PhraseStore&) = delete;

  // Forgets the folder in use and starts decoding this one's phrases afresh. Returns at once.
  // Phrases of the old folder that a play still waits for are decoded all the same.
  void setFolder(const std::filesystem::path& folder);
  // setFolder, unless `folder` is the one in use already.
  void useFolder(const std::filesystem::path& folder);

  struct Found {
    std::shared_ptr<const ClipSlot> slot;  // ready or still loading; null when not to be had
    std::string error;                     // why not, naming the file
  };
  Found find(std::string_view stem) const;

  // Returns once every phrase asked for so far is decoded or has failed (tools and tests).
  void waitUntilLoaded() const;

 private:
  struct Job {
    std::shared_ptr<ClipSlot> slot;
    std::filesystem::path file;
  };

  void run();
  static std::filesystem::path normalised(const std::filesystem::path& folder);

  const Loader load_;
  const std::map<std::string, std::size_t, std::less<>> indexOf_;
  std::vector<std::string> fileNames_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool hasFolder_ = false;
  std::filesystem::path folder_;
  std::vector<std::shared_ptr<ClipSlot>> slots_;  // by stem index, for the folder in use
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace board::prompts
