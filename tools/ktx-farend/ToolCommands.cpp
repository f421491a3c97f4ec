// SPDX-License-Identifier: BSD-3-Clause
#include "ToolCommands.h"

#include <algorithm>
#include <array>
#include <vector>

#include "CallListener.h"
#include "CallSteps.h"
#include "FarEndClient.h"
#include "InterruptFlag.h"
#include "LineState.h"
#include "RingCaller.h"
#include "farendprotocol/FarEndReplies.h"
#include "farendprotocol/FarEndSocketPath.h"

namespace ktx_farend_tool {

namespace {

using board::farend::CommandKind;
using board::farend::LineView;
using std::chrono::milliseconds;

struct Session {
  FarEndClient& client;
  const FarEndRequest& request;
  std::ostream& out;
  std::ostream& err;
};

int failed(Session& session, std::string_view reason) {
  session.err << "ktx-farend: " << reason << '\n';
  return kExitFailed;
}

int runState(Session& s) {
  std::string error;
  const auto view = lineState(s.client, s.request.port, error);
  if (!view) return failed(s, error);
  s.out << "porta " << s.request.port << ": " << lineStateText(*view) << " (" << board::farend::lineViewWord(*view)
        << ")\n";
  return kExitDone;
}

int runHangUp(Session& s) {
  const auto reply = s.client.call({CommandKind::HangUp, s.request.port, false, {}});
  if (!reply.ok) return failed(s, reply.text);
  s.out << "desligado\n";
  return kExitDone;
}

int reportRing(Session& s, const RingResult& result) {
  switch (result.outcome) {
    case RingOutcome::Answered:
      return kExitDone;
    case RingOutcome::GaveUp:
      if (s.request.lastPort != s.request.port)
        return failed(s, std::to_string(result.unanswered) + " de " +
                             std::to_string(s.request.lastPort - s.request.port + 1) + " portas não atenderam em " +
                             secondsText(s.request.giveUpAfter) + "; o telefone desistiu delas");
      return failed(s, "ninguém atendeu em " + secondsText(s.request.giveUpAfter) + "; o telefone desistiu");
    case RingOutcome::Interrupted:
      return failed(s, "interrompido; o telefone desligou");
    case RingOutcome::Failed:
      break;
  }
  return failed(s, result.error);
}

int runRing(Session& s) {
  return reportRing(s, ringUntilAnswered(s.client, s.request.port, s.request.lastPort, s.request.giveUpAfter, s.out));
}

int runSend(Session& s) {
  std::vector<board::Pcm> audio;
  std::string error;
  if (!prepareSends(s.request.sends, audio, error)) return failed(s, error);
  const auto view = lineState(s.client, s.request.port, error);
  if (!view) return failed(s, error);
  if (*view != LineView::Connected) {
    s.err << "ktx-farend: aviso: a porta " << s.request.port << " não está atendida (" << lineStateText(*view)
          << "); o som pode não chegar a ninguém\n";
  }
  if (!sendAll(s.client, s.request.port, audio, error)) return failed(s, error);
  milliseconds sent{0};
  for (const auto& clip : audio) sent += milliseconds(clip.size() * 1000 / board::kSampleRate_hz);
  s.out << "enviados " << secondsText(sent) << " de áudio\n";
  return kExitDone;
}

int runListen(Session& s) {
  CallListener listener;
  std::string error;
  // A port the board does not have should not leave an empty file behind.
  if (!lineState(s.client, s.request.port, error)) return failed(s, error);
  if (!listener.start(s.client, s.request.port, s.request.recording, error)) return failed(s, error);
  s.out << "ouvindo a porta " << s.request.port << " em \"" << s.request.recording.string() << "\"" << std::endl;
  const bool held = holdLine(s.client, s.request.port, s.request.duration, s.out, error);
  std::string stopError;
  const bool stopped = listener.stop(s.client, stopError);
  s.out << "gravados " << secondsText(listener.heard()) << '\n';
  if (!held) return failed(s, error);
  if (!stopped) return failed(s, stopError);
  return kExitDone;
}

int runCall(Session& s) {
  std::vector<board::Pcm> audio;
  std::string error;
  if (!prepareSends(s.request.sends, audio, error)) return failed(s, error);
  const RingResult rang = ringUntilAnswered(s.client, s.request.port, s.request.giveUpAfter, s.out);
  if (rang.outcome != RingOutcome::Answered) return reportRing(s, rang);

  CallListener listener;
  bool ok = s.request.recording.empty() || listener.start(s.client, s.request.port, s.request.recording, error);
  ok = ok && sendAll(s.client, s.request.port, audio, error);
  if (ok && s.request.awaitSpeech) {
    s.out << "esperando a fala da placa (um botão Fala)" << std::endl;
    ok = holdLine(s.client, s.request.port, s.request.duration, s.out, error,
                  [&listener] { return listener.spokeThenQuiet(kQuietAfterSpeech); });
  } else {
    ok = ok && holdLine(s.client, s.request.port, s.request.duration.value_or(kDefaultCallHold), s.out, error);
  }
  // Whatever went wrong, the caller still puts the telephone down.
  std::string endError;
  if (!listener.stop(s.client, endError) && ok) {
    ok = false;
    error = endError;
  }
  const auto hangUp = s.client.call({CommandKind::HangUp, s.request.port, false, {}});
  if (!hangUp.ok && ok) {
    ok = false;
    error = hangUp.text;
  }
  if (!s.request.recording.empty()) s.out << "gravados " << secondsText(listener.heard()) << '\n';
  if (!ok) return failed(s, error);
  if (interrupted()) return failed(s, "interrompido; o telefone desligou");
  s.out << "desligado\n";
  return kExitDone;
}

struct CommandRunner {
  ToolCommand command;
  int (*run)(Session&);
};

constexpr std::array kRunners = {
    CommandRunner{ToolCommand::Ring, runRing},     CommandRunner{ToolCommand::Digits, runSend},
    CommandRunner{ToolCommand::Speak, runSend},    CommandRunner{ToolCommand::Listen, runListen},
    CommandRunner{ToolCommand::HangUp, runHangUp}, CommandRunner{ToolCommand::State, runState},
    CommandRunner{ToolCommand::Call, runCall},
};

}  // namespace

int runFarEndRequest(const FarEndRequest& request, std::ostream& out, std::ostream& err) {
  const auto runner = std::find_if(kRunners.begin(), kRunners.end(),
                                   [&request](const CommandRunner& r) { return r.command == request.command; });
  if (runner == kRunners.end()) return kExitUsage;
  FarEndClient client;
  std::string error;
  const auto socketPath = request.socket.empty() ? board::farend::defaultFarEndSocketPath() : request.socket;
  Session session{client, request, out, err};
  if (!client.connect(socketPath, error)) return failed(session, error);
  return runner->run(session);
}

}  // namespace ktx_farend_tool
