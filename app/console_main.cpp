// The headless console: reads console lines from standard input until it ends.
#include <cstdio>
#include <iostream>
#include <string>

int main() {
  std::printf("Quellmar console\n");
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
