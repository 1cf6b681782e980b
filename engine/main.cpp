#include "engine/arc_main.h"

int main(int argc, char** argv) {
  return ArcMain(std::vector<std::string>(argv, argv + argc));
}
