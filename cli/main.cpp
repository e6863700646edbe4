// bankvox's entry point.
#include "cli/command_sequence.h"

int main(int argc, char** argv) { return bankvox::runProgram(argc, argv); }
