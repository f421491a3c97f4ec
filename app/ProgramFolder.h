// SPDX-License-Identifier: BSD-3-Clause
// The running executable's folder with its trailing separator, worked out at each use,
// so that a file name is simply appended.
#pragma once

#include <QString>

QString ProgramFolder();
