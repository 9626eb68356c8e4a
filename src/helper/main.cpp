#include <cstdio>

// The tray application is not built yet; its program already sits in the application folder so that
// the folder has its final layout.
int main() {
  std::fputs("Velmora Browser Helper: the tray application is not available in this build\n", stderr);
  return 2;
}
