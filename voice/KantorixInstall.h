// SPDX-License-Identifier: BSD-3-Clause
// Where the voice library lies beside the program: <prefix>/bin/playlist (or the folder the install
// layout gives the program) and <prefix>/share/kantorix4/.
#pragma once

#include <QString>

namespace kantorix_install {

QString libraryFolder();   // <prefix>/share/kantorix4
QString stockSigFolder();  // <prefix>/share/kantorix4/StockSigs/ (with its trailing separator)
// The saved state the window keeps for the component.
QByteArray defaultControlData();

}  // namespace kantorix_install
