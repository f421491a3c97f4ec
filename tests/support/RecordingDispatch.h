// SPDX-License-Identifier: BSD-3-Clause
// A stand-in for the voice library: records every call with its arguments, answers with scripted
// results, writes scripted texts into the caller's buffers, and raises scripted automation errors.
#pragma once

#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "automation/AutomationError.h"
#include "automation/ClassRegistry.h"
#include "automation/Dispatch.h"

struct RecordedCall {
  automation::DispId id;
  automation::InvokeKind kind;
  std::vector<automation::Variant> args;
};

class RecordingDispatch : public automation::IDispatch {
 public:
  std::vector<RecordedCall> calls;
  std::map<automation::DispId, std::deque<automation::Variant>> results;  // consumed in order
  std::map<automation::DispId, automation::Variant> defaultResults;       // then this
  std::map<automation::DispId, std::string> bufferTexts;                  // raw bytes, written into a buffer argument
  std::map<automation::DispId, std::string> errors;                       // throw AutomationError(message)
  std::map<automation::DispId, std::size_t> errorsAfter;                  // ...only once this many calls went through
  automation::IEventSink* sink = nullptr;
  std::vector<std::byte> state;

  automation::Variant invoke(automation::DispId id, automation::InvokeKind kind,
                             std::span<const automation::Variant> args) override {
    calls.push_back({id, kind, {args.begin(), args.end()}});
    if (auto e = errors.find(id); e != errors.end() && callsTo(id).size() > errorsAfter[id])
      throw automation::AutomationError(e->second);
    if (auto t = bufferTexts.find(id); t != bufferTexts.end())
      for (const auto& a : args)
        if (a.type() == automation::VarType::Buffer) {
          const auto buffer = a.toBuffer();
          std::memcpy(buffer.data, t->second.data(), std::min(t->second.size(), buffer.size));
        }
    if (auto r = results.find(id); r != results.end() && !r->second.empty()) {
      auto v = r->second.front();
      r->second.pop_front();
      return v;
    }
    if (auto d = defaultResults.find(id); d != defaultResults.end()) return d->second;
    return automation::Variant(std::int16_t{0});
  }
  void advise(automation::IEventSink* s) override { sink = s; }
  void loadState(std::span<const std::byte> s) override { state.assign(s.begin(), s.end()); }

  std::vector<RecordedCall> callsTo(automation::DispId id) const {
    std::vector<RecordedCall> out;
    for (const auto& c : calls)
      if (c.id == id) out.push_back(c);
    return out;
  }
  std::vector<automation::DispId> ids() const {
    std::vector<automation::DispId> out;
    for (const auto& c : calls) out.push_back(c.id);
    return out;
  }
};

// Registers a fresh fake under the component's class id for the scope of a test.
class FakeKantorixClass {
 public:
  FakeKantorixClass(automation::ClassRegistry& registry, const char* classId)
      : registry_(registry), classId_(classId), fake_(std::make_shared<RecordingDispatch>()) {
    registry_.registerClass(classId_, [fake = fake_](const automation::CreationContext&) { return fake; });
  }
  ~FakeKantorixClass() { registry_.unregisterClass(classId_); }
  RecordingDispatch& operator*() { return *fake_; }
  RecordingDispatch* operator->() { return fake_.get(); }

 private:
  automation::ClassRegistry& registry_;
  std::string classId_;
  std::shared_ptr<RecordingDispatch> fake_;
};
