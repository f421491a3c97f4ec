// SPDX-License-Identifier: BSD-3-Clause
#include <cstdio>

// Prints a fixed manifest of two tab-separated lines and exits with success.
int main() {
  std::fputs("tres\ttrês\nmil\tmil\n", stdout);
  return 0;
}
