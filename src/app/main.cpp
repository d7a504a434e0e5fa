/*
 * Runs the program on its arguments and returns run()'s exit code.
 */
#include <span>

#include "app/run.hpp"
#include "platform/os.hpp"

int main(int argc, char** argv) {
    return kestrin::run(std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0), kestrin::platform::nativeOs());
}
