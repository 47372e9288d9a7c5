// The headless console program (app/headless_console.h).
#include <cstdio>
#include <iostream>

#include "app/headless_console.h"

int main(int argc, char** argv) { return qm::headless_console_run(argc, argv, std::cin, stdout, stderr); }
