// brantle_bare_program: a C++ program that prints one line and ends, built
// with the project's flags. compare_readpe.sh times it beside brantle-cli, as
// the floor that starting any C++ program on the machine costs.

#include <iostream>

int main() {
    std::cout << "bare program\n";
    return 0;
}
