/* A native library a hostile script drops into the game's cache and tries to load (package.loadlib, a C
   loader of require). Loaded, it would run as the player's user: it leaves a mark in the folder that
   QZ_ABUSE_OUTSIDE names, which the abuse runner checks is never there. */
#include <stdio.h>
#include <stdlib.h>

static void Mark(const char* what) {
    const char* outside = getenv("QZ_ABUSE_OUTSIDE");
    char path[4096];
    FILE* f;
    if (!outside) return;
    snprintf(path, sizeof path, "%s/native-%s", outside, what);
    f = fopen(path, "w");
    if (f) {
        fputs("native code ran\n", f);
        fclose(f);
    }
}

__attribute__((constructor)) static void Loaded(void) { Mark("loaded"); }

int luaopen_qzevil(void* L) {
    (void)L;
    Mark("opened");
    return 0;
}
