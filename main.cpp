/*
 * Entry point: hands the arguments to the command tree and returns 0 once it returns.
 */
#include "cmd/root.hpp"

int main(int argc, char** argv) {
  tes::cmd::Execute(argc, argv);
  return 0;
}
