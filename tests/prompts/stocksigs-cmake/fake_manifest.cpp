#include <cstdio>

int main() {
    std::fputs("tres\ttrês\nmil\tmil\n", stdout);
    return 0;
}
