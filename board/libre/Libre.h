// SPDX-License-Identifier: BSD-3-Clause
// libre's headers, as this platform builds with them: every part that uses libre includes them
// here, never <re.h> itself. libre's own build defines HAVE_INTTYPES_H and HAVE_STDBOOL_H, and
// its headers look for them before they use the fixed-width integers and bool; a program that
// includes them must define them first.
#pragma once

#ifndef HAVE_INTTYPES_H
#define HAVE_INTTYPES_H 1
#endif
#ifndef HAVE_STDBOOL_H
#define HAVE_STDBOOL_H 1
#endif
#include <re.h>
