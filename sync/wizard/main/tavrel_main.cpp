/*
 * Entry point: passes the arguments to tavrel::WinMain and returns its result.
 */
#include "sync/wizard/tavrel_entry.h"

int main(int argc, char** argv) { return tavrel::WinMain(argc, argv); }
