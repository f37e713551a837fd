/*
 * Passes host and command tail on; the result is the exit status.
 */
#include "app/Dispatch.h"
#include "host/CommandLine.h"

int main(int argc, char** argv) {
  return vestra::app::run(vestra::host::systemHost(), vestra::host::commandTail(argc, argv));
}
