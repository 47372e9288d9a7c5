// The game program.
#include "app/app.h"

int main(int argc, char** argv) { return qm::app_run(argc, argv); }
