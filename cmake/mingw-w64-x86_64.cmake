# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (packages
# g++-mingw-w64-x86-64-posix and mingw-w64). The posix thread flavour, because
# GoogleTest needs std::mutex, which the win32 flavour of GCC 12 lacks; the
# static link puts winpthread into the program, so no DLL comes with it.
# Programs built with it run on Linux under Wine, through the emulator below
# (package wine).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTRIN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTRIN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTRIN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTRIN_MINGW_TRIPLET}-windres)

# Libraries and headers only from the MinGW sysroot, programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KESTRIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest and test discovery start Windows programs through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
