// The process entry point of programs built on the application object.
#include "platform/framework/afxwin.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
