// SPDX-License-Identifier: BSD-3-Clause
// The binding: each typed member reaches the component by its dispatch id with the argument
// types of the interface, results come back typed, and events become signals with their sender.
#include <QSignalSpy>
#include <QtTest>

#include "AppTestSupport.h"

using automation::InvokeKind;
using automation::Variant;
using automation::VarType;

namespace {

// These tests drive a Tkantorix against a fake component that records calls, hands back prepared
// results and exposes the event sink. Outgoing calls are checked from a table of cases, each
// pairing a call with the dispatch id, kind and arguments it must produce; the other tests cover
// results, the state given at creation, events and a class that is not registered. Each test
// builds its own fake and binding, so nothing recorded carries over from one to the next.
struct MemberCase {
  const char* name;
  std::function<void(Tkantorix&)> call;
  automation::DispId id;
  InvokeKind kind;
  std::vector<Variant> args;  // buffers compared by type only
};

}  // namespace

class BindingTest : public QObject {
  Q_OBJECT

 private slots:
  void membersCallByDispatchId() {
    // Static, so the lambdas that pass it need no capture, and the expected arguments can point at
    // the same memory.
    static TTextBuffer buffer{};
    const QString v = QStringLiteral("1234,56");
    // The same text as `v` in the form the component receives: the binding takes a QString, and
    // the recorded argument is compared with UTF-16.
    const std::u16string w = u"1234,56";
    const std::vector<MemberCase> cases = {
        {"StartDriver", [](Tkantorix& k) { k.StartDriver(); }, 1, InvokeKind::Method, {}},
        {"StopDriver", [](Tkantorix& k) { k.StopDriver(); }, 2, InvokeKind::Method, {}},
        {"AnswerLine",
         [](Tkantorix& k) { k.AnswerLine(3, 100); },
         3,
         InvokeKind::Method,
         {std::int16_t{3}, std::int32_t{100}}},
        {"ReleaseLine", [](Tkantorix& k) { k.ReleaseLine(-2); }, 4, InvokeKind::Method, {std::int16_t{-2}}},
        {"PlayListAppend",
         [&](Tkantorix& k) { k.PlayListAppend(1, 2, v, QStringLiteral("d/m"), 0); },
         64,
         InvokeKind::Method,
         {std::int16_t{1}, std::int16_t{2}, w, u"d/m", std::int32_t{0}}},
        {"PlayListReset", [](Tkantorix& k) { k.PlayListReset(1); }, 65, InvokeKind::Method, {std::int16_t{1}}},
        {"PlayListStart",
         [](Tkantorix& k) { k.PlayListStart(1, QString()); },
         68,
         InvokeKind::Method,
         {std::int16_t{1}, u""}},
        {"PlayCurrency",
         [&](Tkantorix& k) { k.PlayCurrency(1, v, QStringLiteral("#"), 0); },
         69,
         InvokeKind::Method,
         {std::int16_t{1}, w, u"#", std::int32_t{0}}},
        {"PlayNumber",
         [&](Tkantorix& k) { k.PlayNumber(1, v, QStringLiteral("#"), 500); },
         70,
         InvokeKind::Method,
         {std::int16_t{1}, w, u"#", std::int32_t{500}}},
        {"PlayCardinal",
         [&](Tkantorix& k) { k.PlayCardinal(1, v, QStringLiteral("#"), 500); },
         71,
         InvokeKind::Method,
         {std::int16_t{1}, w, u"#", std::int32_t{500}}},
        {"PlayTime",
         [&](Tkantorix& k) { k.PlayTime(1, v, QStringLiteral("#"), 0); },
         72,
         InvokeKind::Method,
         {std::int16_t{1}, w, u"#", std::int32_t{0}}},
        {"PlayDate",
         [&](Tkantorix& k) { k.PlayDate(1, v, QStringLiteral("d/m/y"), QStringLiteral("#"), 0); },
         73,
         InvokeKind::Method,
         {std::int16_t{1}, w, u"d/m/y", u"#", std::int32_t{0}}},
        {"DescribeError",
         [](Tkantorix& k) { k.DescribeError(-5, buffer); },
         224,
         InvokeKind::Method,
         {std::int16_t{-5}, Variant(automation::ByteBuffer{buffer.data(), buffer.size()})}},
        {"QueryVersion",
         [](Tkantorix& k) { k.QueryVersion(buffer, 1); },
         252,
         InvokeKind::Method,
         {Variant(automation::ByteBuffer{buffer.data(), buffer.size()}), std::int16_t{1}}},
        {"DriverEnabled", [](Tkantorix& k) { k.DriverEnabled(); }, 155, InvokeKind::PropertyGet, {}},
        {"StockSigPath",
         [](Tkantorix& k) { k.setStockSigPath(QStringLiteral("/x/y")); },
         8,
         InvokeKind::PropertyPut,
         {u"/x/y"}},
    };
    // The fake is set up on the global registry before the binding is constructed, because
    // construction throws when its registry lacks the class.
    FakeKantorixClass fake(automation::ClassRegistry::global(), CLASS_Tkantorix);
    Tkantorix k(nullptr);
    for (const auto& c : cases) {
      // Drops what construction or the previous case recorded; otherwise the check for exactly one
      // call would fail.
      fake->calls.clear();
      c.call(k);
      QVERIFY2(fake->calls.size() == 1, c.name);
      const auto& call = fake->calls[0];
      QVERIFY2(call.id == c.id, c.name);
      QVERIFY2(call.kind == c.kind, c.name);
      // Must come before the loop, which indexes the recorded arguments by the expected count.
      QVERIFY2(call.args.size() == c.args.size(), c.name);
      for (std::size_t i = 0; i < c.args.size(); ++i) {
        // The type has its own check: a port sent as a 32-bit 3 instead of a 16-bit 3 fails here,
        // although the number is the same.
        QVERIFY2(call.args[i].type() == c.args[i].type(), c.name);
        QVERIFY2(call.args[i] == c.args[i], c.name);
      }
    }
  }

  void resultsComeBackTyped() {
    FakeKantorixClass fake(automation::ClassRegistry::global(), CLASS_Tkantorix);
    Tkantorix k(nullptr);
    // Results are keyed by dispatch id, the ids of the table above: 1 is StartDriver, 64
    // PlayListAppend and 155 DriverEnabled. The negative value shows that the sign survives.
    fake->defaultResults[1] = Variant(std::int16_t{-7});
    fake->defaultResults[64] = Variant(automation::VariantBool::of(true));
    fake->defaultResults[155] = Variant(automation::VariantBool::of(false));
    QCOMPARE(k.StartDriver(), qint16(-7));
    QVERIFY(k.PlayListAppend(1, 0, QString(), QString(), 0));
    QVERIFY(!k.DriverEnabled());
    // Text as the result of StopDriver, id 2, must surface as an AutomationError rather than be
    // turned into some value.
    fake->defaultResults[2] = Variant(u"texto");
    QVERIFY_THROWS_EXCEPTION(automation::AutomationError, k.StopDriver());
  }

  // No member is called here: the state the fake holds must have arrived during construction
  // alone.
  void savedStateHandedOverAtCreation() {
    FakeKantorixClass fake(automation::ClassRegistry::global(), CLASS_Tkantorix);
    Tkantorix k(nullptr);
    const QByteArray state(reinterpret_cast<const char*>(fake->state.data()), qsizetype(fake->state.size()));
    // Two locations are accepted for StockSigs, the program's own folder with a trailing slash or
    // an installed share folder, so the test holds in either layout. On failure the whole state is
    // printed.
    QVERIFY2(state.contains("StockSigs=" + (QCoreApplication::applicationDirPath() + "/").toUtf8()) ||
                 state.contains("/share/kantorix4/StockSigs/"),
             state.constData());
    QVERIFY(state.contains("Library="));
  }

  // Events are fed straight into the sink the binding connected. No event loop runs before the
  // checks, so the signals must have been emitted by the time onEvent returns.
  void eventsBecomeSignals() {
    FakeKantorixClass fake(automation::ClassRegistry::global(), CLASS_Tkantorix);
    Tkantorix k(nullptr);
    QSignalSpy rings(&k, &Tkantorix::OnRingDetected);
    QSignalSpy digits(&k, &Tkantorix::OnDigitDetected);
    // Ends the test here when no sink was connected, before the pointer is used.
    QVERIFY(fake->sink);
    const Variant ring[] = {std::int16_t{3}};
    fake->sink->onEvent(904, ring);
    const Variant digit[] = {std::int16_t{2}, std::int16_t{-1}};
    fake->sink->onEvent(909, digit);
    fake->sink->onEvent(999, digit);  // an event nobody binds
    // Still one ring and one digit after three events: the unknown id 999 must neither throw nor
    // reach either signal.
    QCOMPARE(rings.size(), 1);
    // The first signal argument is the sender, so the event's own arguments start at index 1.
    QCOMPARE(rings[0][0].value<Tkantorix*>(), &k);
    QCOMPARE(rings[0][1].value<qint16>(), qint16(3));
    QCOMPARE(digits.size(), 1);
    QCOMPARE(digits[0][1].value<qint16>(), qint16(2));
    QCOMPARE(digits[0][2].value<qint16>(), qint16(-1));
  }

  void unregisteredClassThrows() {
    // A local registry with nothing in it keeps this case independent of what the global one
    // holds.
    automation::ClassRegistry empty;
    QVERIFY_THROWS_EXCEPTION(automation::AutomationError, Tkantorix(nullptr, empty));
  }
};

// Hands the test out as a plain QObject, so the caller needs no declaration of the class, and
// passes ownership to it.
std::unique_ptr<QObject> makeBindingTest() { return std::make_unique<BindingTest>(); }

#include "BindingTest.moc"
