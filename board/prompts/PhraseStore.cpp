// SPDX-License-Identifier: BSD-3-Clause
#include "prompts/PhraseStore.h"

#include <algorithm>

#include "prompts/PromptErrors.h"

namespace board::prompts {

namespace {

// Decodes a fixed set of files on one background thread and hands out their slots by stem.
// setFolder() makes a loading slot for each file and queues it as a job; run() takes jobs from the
// front and publishes or fails their slots, while find() only looks a slot up. The queue, slots
// and flags are shared under mutex_.
std::map<std::string, std::size_t, std::less<>> indexStems(const std::vector<std::string_view>& stems) {
  std::map<std::string, std::size_t, std::less<>> index;
  // A repeated stem keeps its first index; the index also addresses fileNames_ and slots_.
  for (std::size_t i = 0; i < stems.size(); ++i) index.emplace(std::string(stems[i]), i);
  return index;
}

}  // namespace

std::string stockSignalFileName(std::string_view stem) {
  std::string name(stem);
  name += ".wav";
  return name;
}

PhraseStore::PhraseStore(const std::vector<std::string_view>& stems, Loader load)
    : load_(std::move(load)), indexOf_(indexStems(stems)) {
  for (std::string_view stem : stems) fileNames_.push_back(stockSignalFileName(stem));
  // Started last, because run() uses the mutex and the queue at once and fileNames_ is read
  // without a lock elsewhere.
  thread_ = std::thread([this] { run(); });
}

PhraseStore::~PhraseStore() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Waits for a load already under way; after it no other thread takes jobs, so the loop below
  // needs no lock.
  thread_.join();
  // Nobody must wait for ever on what will now never be read.
  for (auto& job : jobs_) job.slot->fail(promptErrorText(PromptFault::NotRead, job.file));
}

std::filesystem::path PhraseStore::normalised(const std::filesystem::path& folder) {
  // "/a/b", "/a/b/" and "/a/./b" are one folder; worked out once per setting, never per phrase.
  std::filesystem::path path = folder.lexically_normal();
  // A trailing slash leaves an empty file name, so "/a/b/" becomes "/a/b", while "/" stays as it
  // is.
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
  return path;
}

void PhraseStore::setFolder(const std::filesystem::path& folder) {
  const std::filesystem::path path = normalised(folder);
  {
    std::lock_guard lock(mutex_);
    hasFolder_ = true;
    folder_ = path;
    // Must come before the erase below: with the store's own references gone, a use count of 1
    // means that only the queue holds the slot.
    slots_.clear();
    // A job only the queue still holds is for nobody; one a play holds is still awaited.
    std::erase_if(jobs_, [](const Job& job) { return job.slot.use_count() == 1; });
    for (const auto& name : fileNames_) {
      auto slot = ClipSlot::loading();
      slots_.push_back(slot);
      jobs_.push_back({std::move(slot), path / name});
    }
  }
  changed_.notify_all();
}

void PhraseStore::useFolder(const std::filesystem::path& folder) {
  {
    std::lock_guard lock(mutex_);
    if (hasFolder_ && folder_ == normalised(folder)) return;
  }
  // Called with the lock released, since setFolder() takes the same non-recursive mutex.
  setFolder(folder);
}

PhraseStore::Found PhraseStore::find(std::string_view stem) const {
  const auto at = indexOf_.find(stem);
  if (at == indexOf_.end()) return {nullptr, promptErrorText(PromptFault::InvalidStem, std::filesystem::path(stem))};
  std::lock_guard lock(mutex_);
  if (!hasFolder_) return {nullptr, promptErrorText(PromptFault::NoFolder, fileNames_[at->second])};
  const auto& slot = slots_[at->second];
  if (slot->state() == ClipSlot::State::Failed) return {nullptr, slot->error()};
  return {slot, {}};
}

void PhraseStore::waitUntilLoaded() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return (jobs_.empty() && !busy_) || stopping_; });
}

void PhraseStore::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    // Decoding runs unlocked so that find() and setFolder() need not wait for the disk; busy_
    // keeps waitUntilLoaded() from returning meanwhile.
    lock.unlock();
    PcmOrError loaded = load_(job.file);
    if (loaded) {
      job.slot->publish(std::move(loaded.pcm));
    } else {
      job.slot->fail(std::move(loaded.error));
    }
    // Lets go of the slot before locking again, so that a clip nobody else holds is freed outside
    // the lock.
    job = Job{};
    lock.lock();
    busy_ = false;
    if (jobs_.empty()) changed_.notify_all();
  }
}

}  // namespace board::prompts
