/*
 * Prints one fixed line and exits with status 0, using nothing else from the program.
 */
#include <iostream>

int main() {
  std::cout << "hello, world\n";
  return 0;
}
