// The installer helper. Installing through it is not available in this
// release: it refuses every run, so no update is applied unchecked.
#include <cstdio>

int main()
{
    std::fputs("EnlumoUpdater: Der Updater hat ungültige Parameter erhalten.\n", stderr);
    return 1;
}
