// SPDX-License-Identifier: BSD-3-Clause
#include "speech/PhraseTable.h"

#include <array>
#include <unordered_map>

namespace board::speech {

namespace {

constexpr std::array<PhraseInfo, 82> kPhrases = {{
    {"zero", "zero"},
    {"um", "um", "contei {um}, dois, três"},
    {"dois", "dois"},
    {"tres", "três"},
    {"quatro", "quatro"},
    {"cinco", "cinco"},
    {"seis", "seis"},
    {"sete", "sete"},
    {"oito", "oito"},
    {"nove", "nove"},
    {"dez", "dez"},
    {"onze", "onze"},
    {"doze", "doze"},
    {"treze", "treze"},
    {"catorze", "catorze"},
    {"quinze", "quinze"},
    {"dezesseis", "dezesseis"},
    {"dezessete", "dezessete"},
    {"dezoito", "dezoito"},
    {"dezenove", "dezenove"},
    {"vinte", "vinte"},
    {"trinta", "trinta"},
    {"quarenta", "quarenta"},
    {"cinquenta", "cinquenta"},
    {"sessenta", "sessenta"},
    {"setenta", "setenta"},
    {"oitenta", "oitenta"},
    {"noventa", "noventa"},
    {"cem", "cem"},
    {"cento", "cento"},
    {"duzentos", "duzentos"},
    {"trezentos", "trezentos"},
    {"quatrocentos", "quatrocentos"},
    {"quinhentos", "quinhentos"},
    {"seiscentos", "seiscentos"},
    {"setecentos", "setecentos"},
    {"oitocentos", "oitocentos"},
    {"novecentos", "novecentos"},
    {"uma", "uma", "contei {uma}, duas, três"},
    {"duas", "duas"},
    {"duzentas", "duzentas"},
    {"trezentas", "trezentas"},
    {"quatrocentas", "quatrocentas"},
    {"quinhentas", "quinhentas"},
    {"seiscentas", "seiscentas"},
    {"setecentas", "setecentas"},
    {"oitocentas", "oitocentas"},
    {"novecentas", "novecentas"},
    {"e", "e", "mil {e} duzentos"},
    {"mil", "mil"},
    {"milhao", "milhão"},
    {"milhoes", "milhões"},
    {"bilhao", "bilhão"},
    {"bilhoes", "bilhões"},
    {"menos", "menos"},
    {"virgula", "vírgula"},
    {"de", "de", "doze {de} maio"},
    {"real", "real"},
    {"reais", "reais"},
    {"centavo", "centavo"},
    {"centavos", "centavos"},
    {"janeiro", "janeiro"},
    {"fevereiro", "fevereiro"},
    {"marco", "março"},
    {"abril", "abril"},
    {"maio", "maio"},
    {"junho", "junho"},
    {"julho", "julho"},
    {"agosto", "agosto"},
    {"setembro", "setembro"},
    {"outubro", "outubro"},
    {"novembro", "novembro"},
    {"dezembro", "dezembro"},
    {"primeiro", "primeiro"},
    {"hora", "hora"},
    {"horas", "horas"},
    {"minuto", "minuto"},
    {"minutos", "minutos"},
    {"segundo", "segundo"},
    {"segundos", "segundos"},
    {"barra", "barra"},
    {"traco", "traço"},
}};

}  // namespace

std::span<const PhraseInfo> allPhrases() { return kPhrases; }

std::string carrierOf(const PhraseInfo& phrase) {
  if (!phrase.carrier.empty()) return std::string(phrase.carrier);
  std::string carrier(kCommonCarrier);
  carrier.replace(carrier.find("{}"), 2, "{" + std::string(phrase.text) + "}");
  return carrier;
}

const PhraseInfo* findPhrase(std::string_view stem) {
  // Long compositions (a number typed digit by digit) look up every phrase.
  static const auto byStem = [] {
    std::unordered_map<std::string_view, const PhraseInfo*> index;
    for (const PhraseInfo& phrase : kPhrases) index.emplace(phrase.stem, &phrase);
    return index;
  }();
  const auto found = byStem.find(stem);
  return found == byStem.end() ? nullptr : found->second;
}

}  // namespace board::speech
