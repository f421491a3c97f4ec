// SPDX-License-Identifier: BSD-3-Clause
// The automation layer: variant conversions, calls by dispatch id, creation by class id, and
// event delivery on the host's thread.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <thread>

#include "automation/Apartment.h"
#include "automation/AutomationError.h"
#include "automation/ClassRegistry.h"
#include "automation/DispatchTable.h"
#include "automation/EventSource.h"

using namespace automation;

namespace {

struct QueuedHost : IHostThread {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex);
    tasks.push_back(std::move(task));
  }
  // Runs tasks oldest first until the queue is empty, including tasks posted by a task that is
  // running.
  void runAll() {
    for (;;) {
      std::function<void()> task;
      {
        // The lock covers only the removal. The task runs after it is released, because a task
        // that posts again would otherwise deadlock on this non-recursive mutex.
        std::lock_guard lock(mutex);
        if (tasks.empty()) return;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      task();
    }
  }
};

struct RecordingSink : IEventSink {
  std::vector<std::pair<DispId, std::vector<Variant>>> events;
  void onEvent(DispId id, std::span<const Variant> args) override {
    // The span only views the caller's arguments, so they are copied to outlive the call.
    events.push_back({id, {args.begin(), args.end()}});
  }
};

}  // namespace

TEST(Variant, IntegersAndBooleansConvertWhenTheValueFits) {
  EXPECT_EQ(Variant(std::int16_t{-5}).toI4(), -5);
  // 32767 is the largest 16-bit value and still converts; 32768 and -32769 below are one step past
  // each end and must throw.
  EXPECT_EQ(Variant(std::int32_t{32767}).toI2(), 32767);
  EXPECT_TRUE(Variant(VariantBool::of(true)).toBool());
  // Automation's true has all bits set, which reads as -1 in a signed 16-bit integer, not 1.
  EXPECT_EQ(Variant(VariantBool::of(true)).toI2(), -1);
  EXPECT_FALSE(Variant(std::int32_t{0}).toBool());
  EXPECT_THROW(Variant(std::int32_t{32768}).toI2(), AutomationError);
  EXPECT_THROW(Variant(std::int32_t{-32769}).toI2(), AutomationError);
}

TEST(Variant, MismatchedTypesThrowInsteadOfGuessing) {
  // Text is not parsed, even when it spells a number.
  EXPECT_THROW(Variant(u"12").toI2(), AutomationError);
  EXPECT_THROW(Variant().toI4(), AutomationError);
  EXPECT_THROW(Variant(std::int16_t{1}).toString(), AutomationError);
  EXPECT_THROW(Variant(std::int32_t{1}).toBuffer(), AutomationError);
  char bytes[4];
  EXPECT_THROW(Variant(ByteBuffer{bytes, 4}).toI4(), AutomationError);
}

TEST(Variant, EqualityComparesTypeAndValue) {
  EXPECT_EQ(Variant(u"a"), Variant(u"a"));
  EXPECT_NE(Variant(std::int16_t{1}), Variant(std::int32_t{1}));
  EXPECT_EQ(Variant(), Variant());
  EXPECT_EQ(Variant(std::u16string()).type(), VarType::BStr);
}

TEST(DispatchTable, RoutesByIdAndKindAndChecksTheArgumentCount) {
  int puts = 0;
  // Both entries share id 7, so only the invoke kind can tell them apart.
  DispatchTable table{
      {7, InvokeKind::Method, "Soma", 2, [](std::span<const Variant> a) { return Variant(a[0].toI4() + a[1].toI4()); }},
      {7, InvokeKind::PropertyPut, "Sete", 1,
       [&](std::span<const Variant>) {
         ++puts;
         return Variant();
       }},
  };
  const Variant args[] = {std::int32_t{2}, std::int32_t{3}};
  EXPECT_EQ(table.invoke(7, InvokeKind::Method, args).toI4(), 5);
  table.invoke(7, InvokeKind::PropertyPut, std::span(args, 1));
  EXPECT_EQ(puts, 1);
  EXPECT_THROW(table.invoke(8, InvokeKind::Method, args), AutomationError);
  // Id 7 exists, but not as a property to read, so a known id alone is not enough.
  EXPECT_THROW(table.invoke(7, InvokeKind::PropertyGet, {}), AutomationError);
  try {
    // The handler reads a[1], so the count has to be refused before it runs; the message must name
    // the member.
    table.invoke(7, InvokeKind::Method, std::span(args, 1));
    FAIL();
  } catch (const AutomationError& e) {
    EXPECT_NE(std::string(e.what()).find("Soma"), std::string::npos);
  }
}

TEST(ClassRegistry, CreatesRegisteredClassesAndRefusesOthers) {
  struct Object : IDispatch {
    Variant invoke(DispId, InvokeKind, std::span<const Variant>) override { return {}; }
    void advise(IEventSink*) override {}
    void loadState(std::span<const std::byte>) override {}
  };
  ClassRegistry registry;
  QueuedHost host;
  registry.registerClass("{A}", [](const CreationContext&) { return std::make_shared<Object>(); });
  EXPECT_TRUE(registry.create("{A}", {host}));
  try {
    registry.create("{B}", {host});
    FAIL();
  } catch (const AutomationError& e) {
    EXPECT_NE(std::string(e.what()).find("{B}"), std::string::npos);
  }
  registry.unregisterClass("{A}");
  EXPECT_FALSE(registry.isRegistered("{A}"));
}

TEST(EventSource, DeliversInOrderOnTheHostThreadOnly) {
  QueuedHost host;
  RecordingSink sink;
  EventSource source(host);
  source.advise(&sink);
  std::thread media([&] {
    // The second argument carries the position, which lets the check below find a lost or swapped
    // event.
    for (std::int16_t i = 0; i < 1000; ++i) source.fire(909, {Variant(std::int16_t{1}), Variant(i)});
  });
  // Joining first means all 1000 events are queued, and that the sink, which has no lock, is read
  // with no other thread running.
  media.join();
  EXPECT_TRUE(sink.events.empty());  // nothing runs until the host runs its tasks
  host.runAll();
  ASSERT_EQ(sink.events.size(), 1000u);
  for (std::int16_t i = 0; i < 1000; ++i) EXPECT_EQ(sink.events[static_cast<std::size_t>(i)].second[1].toI2(), i);
}

TEST(EventSource, EventsForAnUnadvisedOrDeadSourceAreDropped) {
  QueuedHost host;
  RecordingSink sink;
  {
    EventSource source(host);
    source.advise(&sink);
    source.fire(904, {Variant(std::int16_t{1})});
    // The event was queued while the sink was advised, so dropping it depends on the state at
    // delivery, not at firing.
    source.advise(nullptr);
    host.runAll();
    EXPECT_TRUE(sink.events.empty());
    // With a sink advised again, only the end of the source can explain why the second event is
    // dropped.
    source.advise(&sink);
    source.fire(904, {Variant(std::int16_t{2})});
  }
  host.runAll();  // the source is gone: its queued event must not run
  EXPECT_TRUE(sink.events.empty());
}

TEST(Apartment, TheThreadsHostIsKnownOnlyInsideIt) {
  QueuedHost host;
  EXPECT_THROW(Apartment::current(), AutomationError);
  {
    Apartment apartment(host);
    EXPECT_EQ(&Apartment::current(), &host);
    // The apartment is still alive here, so the throw shows that the host is kept per thread and
    // not for the process.
    std::thread other([] { EXPECT_THROW(Apartment::current(), AutomationError); });
    other.join();
  }
  EXPECT_THROW(Apartment::current(), AutomationError);
}
