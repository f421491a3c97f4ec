// SPDX-License-Identifier: BSD-3-Clause
#include "CommandLine.h"

#include <cerrno>
#include <cstdio>

#include <QCommandLineOption>
#include <QCommandLineParser>

#include "driver/Version.h"
#include "system/SystemErrors.h"

std::optional<CommandLineAnswer> AnswerWithoutWindow(const QStringList& arguments) {
  QCommandLineParser parser;
  // "-reverse" is one of Qt's options, not -r -e -v ...
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
  parser.addOption(help);
  parser.addOption(version);
  // Qt's own options are unknown here and not an error: the application object takes them.
  (void)parser.parse(arguments);
  if (parser.isSet(help)) return CommandLineAnswer{kExitWindowClosed, PlaylistUsageText(), false};
  if (parser.isSet(version)) return CommandLineAnswer{kExitWindowClosed, PlaylistVersionText(), false};
  return std::nullopt;
}

std::optional<CommandLineAnswer> RefuseWithoutDisplay(const QStringList& arguments,
                                                      QString (*environment)(const char* name)) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (!environment(name).isEmpty()) return std::nullopt;
  for (const QString& argument : arguments)
    if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform")) return std::nullopt;
  return CommandLineAnswer{kExitUsage,
                           QStringLiteral("playlist: não há tela gráfica (DISPLAY e WAYLAND_DISPLAY vazias).\n"
                                          "Abra o programa numa sessão gráfica, ou sem tela:\n"
                                          "  playlist -platform offscreen         a janela não aparece\n"
                                          "  xvfb-run -a playlist                 a janela num X virtual (para vê-la,\n"
                                          "                                       x11vnc -localhost -usepw nele)\n"
                                          "  tools/run-program.sh                 na árvore do código: um X virtual\n"
                                          "                                       visto por VNC só deste computador\n"),
                           true};
}

std::optional<CommandLineAnswer> RefuseLeftoverArguments(const QStringList& arguments) {
  if (arguments.size() <= 1) return std::nullopt;
  return CommandLineAnswer{
      kExitUsage, QStringLiteral("playlist: argumento desconhecido: %1\n\n%2").arg(arguments[1], PlaylistUsageText()),
      true};
}

QString PlaylistUsageText() {
  return QStringLiteral(
      "uso: playlist [--help | --version] [opções do Qt]\n"
      "Abre a janela que exercita a placa de voz Kantorix4: inicia a\n"
      "biblioteca, atende e desliga a linha, faz a placa falar valores,\n"
      "arquivos de som e listas.\n"
      "\n"
      "  -h, --help        mostra este texto e sai\n"
      "  -v, --version     mostra a versão e sai\n"
      "\n"
      "Aceita as opções comuns dos programas Qt, por exemplo\n"
      "-platform offscreen (sem tela) ou -style NOME.\n"
      "\n"
      "Arquivos:\n"
      "  ~/.config/kantorix4/kantorix4.conf   a configuração da placa (opcional;\n"
      "                                       antes dela, share/kantorix4/kantorix4.conf\n"
      "                                       da instalação)\n"
      "  ~/.local/state/kantorix4/placa.log   o registro da placa para suporte\n"
      "  ~/.local/state/kantorix4/gravacoes/  as gravações das chamadas\n"
      "(~/.config e ~/.local/state valem quando XDG_CONFIG_HOME e\n"
      "XDG_STATE_HOME não dizem outras pastas.)\n"
      "\n"
      "Sai com 0 quando a janela é fechada, 1 quando a biblioteca de voz\n"
      "não pôde ser criada (ou a saída não pôde ser escrita), 2 em erro de\n"
      "uso ou sem tela gráfica.\n");
}

QString PlaylistVersionText() {
  return QStringLiteral("playlist %1\n%2")
      .arg(QString::fromUtf8(board::driver::kProductVersion), QString::fromUtf8(board::driver::kCopyrightLines));
}

QStringList ArgumentsOf(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

int PrintAnswer(const CommandLineAnswer& answer) {
  std::FILE* stream = answer.onStandardError ? stderr : stdout;
  errno = 0;
  const bool written = std::fputs(answer.text.toLocal8Bit().constData(), stream) >= 0 && std::fflush(stream) == 0;
  if (written) return answer.exitCode;
  // Exit 0 after a help that reached no one would hide a full disk or a closed pipe.
  const int error = errno;
  std::fprintf(stderr, "playlist: não foi possível escrever a saída%s%s\n", error != 0 ? ": " : "",
               error != 0 ? board::system::systemErrorText(error).c_str() : "");
  return kExitOutputFailed;
}
