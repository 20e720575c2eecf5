#include "base/os/exe/errdump/edcrashdlg.h"

void CrashDialogShow(const char* program, const char* kind, const char* file, int line, uint32_t capacity,
                     char* report) {
    (void)program;
    (void)kind;
    (void)file;
    (void)line;
    (void)capacity;
    (void)report;
}
