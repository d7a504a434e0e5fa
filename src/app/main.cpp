#include "app/run.hpp"
#include "platform/os.hpp"

int main(int argc, char** argv) { return kestrin::run(argc, argv, kestrin::platform::nativeOs()); }
