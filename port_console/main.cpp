// port_console: bench driver of the print-port library. Reads one-word
// commands (connection, load, init, print) from standard input.
#include <cstdio>
#include <iostream>

#include "port_console/Console.h"

int main() {
    port_console::Console console(std::cin, stdout);
    console.run();
    return 0;
}
