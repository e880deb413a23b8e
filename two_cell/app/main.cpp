// Vireo2, the two-cell dynamic clamp: start-up on the hardware ports.
#include <clocale>

#include "two_cell/app/vireo2.h"

int main(int argc, char** argv) {
  // Numbers typed into the window use the desktop's decimal separator (LC_NUMERIC).
  std::setlocale(LC_ALL, "");
  // The command line: the program takes no options of its own; Qt reads its own.
  return vireo::two_cell::RunVireo2(argc, argv);
}
