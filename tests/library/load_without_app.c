/* Loads libNotice.so into a process that has no QApplication: library start must only say so
   on stderr, exec must say so on stderr and return, and unloading must not crash. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

typedef void (*ExecFunction)(void *application, void *screen, const intptr_t *params, int paramsHigh,
                             const char *formName);

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    FILE *captured = tmpfile();
    if (!captured)
        return 2;
    fflush(stderr);
    const int savedStderr = dup(2);
    dup2(fileno(captured), 2);

    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const int loaded = library != NULL;
    ExecFunction exec = loaded ? (ExecFunction)dlsym(library, "exec") : NULL;
    const int hasExec = exec != NULL;
    int execReturned = 0;
    if (hasExec) {
        const intptr_t params[] = {0};
        exec(NULL, NULL, params, 0, "frm_RecNotice000");
        exec(NULL, NULL, params, 0, "frm_MustNotice000");
        execReturned = 1;
    }
    const int closed = loaded && dlclose(library) == 0;

    fflush(stderr);
    dup2(savedStderr, 2);
    char text[4096] = {0};
    rewind(captured);
    const size_t length = fread(text, 1, sizeof text - 1, captured);
    text[length] = 0;
    fputs(text, stderr);

    if (!loaded) {
        fprintf(stderr, "dlopen failed: %s\n", dlerror());
        return 1;
    }
    if (!hasExec || !closed) {
        fprintf(stderr, "exec missing or dlclose failed\n");
        return 1;
    }
    if (!strstr(text, "libNotice: no QApplication")) {
        fprintf(stderr, "library start did not report the missing application\n");
        return 1;
    }
    const char *execMessage = strstr(text, "libNotice: exec:");
    if (!execReturned || !execMessage || !strstr(execMessage + 1, "libNotice: exec:")) {
        fprintf(stderr, "exec did not report the missing application once per call\n");
        return 1;
    }
    puts("loaded, called exec and unloaded without an application");
    return 0;
}
