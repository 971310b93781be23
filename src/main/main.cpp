// Kestrava's entry point.
#include "main/program.h"

int main(int argc, char** argv) {
    kestrava::run_program(std::vector<std::string>(argv, argv + argc), {});
}
