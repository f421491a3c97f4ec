// SPDX-License-Identifier: BSD-3-Clause
#include "CommandLine.h"

#include <cstdio>

#include <QCommandLineOption>
#include <QCommandLineParser>

#include "driver/Version.h"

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
      "Sai com 0 quando a janela é fechada, 1 quando a biblioteca de voz\n"
      "não pôde ser criada, 2 em erro de uso.\n");
}

QString PlaylistVersionText() {
  return QStringLiteral("playlist %1\n").arg(QString::fromUtf8(board::driver::kProductVersion));
}

QStringList ArgumentsOf(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

int PrintAnswer(const CommandLineAnswer& answer) {
  std::fputs(answer.text.toLocal8Bit().constData(), answer.onStandardError ? stderr : stdout);
  return answer.exitCode;
}
