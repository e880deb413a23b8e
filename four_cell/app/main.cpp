// Vireo4, the four-cell dynamic clamp: start-up on the hardware ports.
#include <clocale>

#include "four_cell/app/vireo4.h"

int main(int argc, char** argv) {
  // Numbers typed into the window use the desktop's decimal separator (LC_NUMERIC).
  std::setlocale(LC_ALL, "");
  // The command line: the program takes no options of its own yet; Qt reads its own.
  return vireo::four_cell::RunVireo4(argc, argv);
}
