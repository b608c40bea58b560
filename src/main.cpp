#include "platform/process_setup.hpp"

int main() {
  vornai_vizez_desktop::platform::prepare_process();
  return 0;
}
