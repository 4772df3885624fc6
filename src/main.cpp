/*
 * Passes the command line unchanged to program_main and exits with its result.
 */
#include "app/run_app.hpp"

int main(int argc, char** argv) { return quelnor::program_main(argc, argv); }
