#pragma once
// The bench driver's command loop: one word per command, "OK" after each.
#include <cstdio>
#include <istream>
#include <string>

#include "port_console/Bitmap.h"
#include "port_console/PrintPort.h"

namespace port_console {

class Console {
public:
    Console(std::istream& in, std::FILE* out) : m_in(in), m_out(out) {}

    // Runs until standard input ends or the bitmap is missing.
    void run();

private:
    // false when the loop is to end.
    bool dispatch(const std::string& word);
    bool load();
    void print();
    void write(const std::string& text);

    std::istream& m_in;
    std::FILE* m_out;
    PrintPort m_port;
    Image m_image;  // empty (all sizes 0) when no bitmap is loaded
};

}  // namespace port_console
