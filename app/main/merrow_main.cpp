#include "app/merrow_entry.h"

int main(int argc, char** argv) { return app::WinMain(argc, argv); }
