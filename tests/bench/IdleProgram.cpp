// Sleeps and nothing else: the processor time of a Wine prefix whose only program is idle,
// the reference scripts/soak.sh holds the program's prefix against.

#include <windows.h>

int main() {
    for (;;)
        Sleep(INFINITE);
}
