// qv-dialog-host: the reference host of the Network page.
#include "host/program/HostProgram.h"

int main(int argc, char** argv) { return qv::host::RunHostProgram(argc, argv); }
