// Holds files open for reading and writing, as a BBS keeps its own files
// open while a door runs:
//
//   kestrin_holder read-write|all|none FILE...
//
// "read-write" lets others read and write them too (as a BBS shares its
// files), "all" also rename and delete them, "none" denies every other open. Prints "held" once all
// are open, then holds them until standard input ends.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (std::wcscmp(argv[1], L"none") == 0) share = 0;
    if (std::wcscmp(argv[1], L"all") == 0) share |= FILE_SHARE_DELETE;
    std::vector<HANDLE> held;
    for (int i = 2; i < argc; ++i) {
        HANDLE h = ::CreateFileW(argv[i], GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            std::printf("cannot open, error %lu\n", ::GetLastError());
            return 1;
        }
        held.push_back(h);
    }
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &written, nullptr);
    char c;
    DWORD n = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n > 0) {
    }
    for (HANDLE h : held) ::CloseHandle(h);
    return 0;
}
