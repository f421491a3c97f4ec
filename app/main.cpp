#include "PlaylistApplication.h"
#include "Startup.h"
#include "driver/KantorixControl.h"

int main(int argc, char** argv) {
  // The voice library installed beside the program.
  board::driver::registerKantorix(automation::ClassRegistry::global());
  PlaylistApplication app(argc, argv);
  return RunPlaylist(app);
}
