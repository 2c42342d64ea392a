// SPDX-License-Identifier: Apache-2.0
// Seals the password on standard input with the installed library, opens the
// sealed text again and prints it: the check that an install can be used.
#include <iostream>
#include <string>

#include <razodaruvi.hpp>

int main() {
  std::string password;
  std::getline(std::cin, password);
  const auto sealed = razodaruvi::seal(password);
  if (!sealed || razodaruvi::open(*sealed) != password ||
      razodaruvi::open_checked(*sealed).password != password) {
    std::cerr << "consumer: the password did not survive sealing and opening\n";
    return 1;
  }
  std::cout << *sealed << '\n';
  return 0;
}
