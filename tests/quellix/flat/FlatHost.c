/* A host program written in C: it drives the production core through the flat header alone.
 * It starts the engine, adds a cutter setup of the shipped plotter, takes a plot file in as a job,
 * starts the job into an output file, reads the preferences and shuts the engine down; then it
 * checks that the calls refuse once the engine is down. Exit status 0 when every check held. */
#define _GNU_SOURCE
#include "Quellix.h"

#include <ftw.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int failures = 0;

#define CHECK(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                    \
            ++failures;                                                                                      \
        }                                                                                                    \
    } while (0)

/* The Windows form of a host path: drive Z: is the root. */
static void windowsPath(const char* host, char* out, size_t size)
{
    size_t n = 0;
    out[n++] = 'Z';
    out[n++] = ':';
    for (; *host && n + 1 < size; ++host)
        out[n++] = *host == '/' ? '\\' : *host;
    out[n] = '\0';
}

static int removeEntry(const char* path, const struct stat* st, int flag, struct FTW* ftw)
{
    (void)st;
    (void)flag;
    (void)ftw;
    return remove(path);
}

static void sleepMs(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

static long fileSize(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) ? (long)st.st_size : -1;
}

int main(void)
{
    /* The preferences file lies beside the program folder: a fresh one for every run. */
    char self[1024] = {0};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 2;
    char* cut = strrchr(self, '/');
    if (!cut)
        return 2;
    *cut = '\0';
    cut = strrchr(self, '/');
    if (!cut)
        return 2;
    *cut = '\0';
    char prefs[1200];
    snprintf(prefs, sizeof prefs, "%s/SETTINGS.PRF", self);
    remove(prefs);

    char root[1200];
    snprintf(root, sizeof root, "%s/run-XXXXXX", self);
    if (!mkdtemp(root))
        return 2;
    char user[1300], jobs[1300], in[1300], plot[1400], out[1400];
    snprintf(user, sizeof user, "%s/user", root);
    snprintf(jobs, sizeof jobs, "%s/jobs", root);
    snprintf(in, sizeof in, "%s/in", root);
    snprintf(plot, sizeof plot, "%s/square.plt", in);
    snprintf(out, sizeof out, "%s/square.out", root);
    mkdir(user, 0700);
    mkdir(jobs, 0700);
    mkdir(in, 0700);
    setenv("VX_USER_DIR", user, 1);

    FILE* f = fopen(plot, "w");
    if (!f)
        return 2;
    fputs("IN;SP1;PU0,0;PD400,0,400,400,0,400,0,0;PU;\n", f);
    fclose(f);

    CHECK(QuellixInit(0, 0xFFFF, NULL, NULL, NULL, 2) == 1);

    char folder[1400], share[PM_TEXT_BUFFER_SIZE], name[PM_TEXT_BUFFER_SIZE];
    char folderHost[1400];
    snprintf(folderHost, sizeof folderHost, "%s/Cutter", jobs);
    windowsPath(folderHost, folder, sizeof folder);
    CHECK(PMGetFolderSetupNames("Vexto", "HPGL Cutter 24", share, name) == 1);
    CHECK(strcmp(name, "HPGL Cutter 24") == 0);
    CHECK(PMAddSetup("Cutter", "Vexto", "HPGL Cutter 24", "FILE:", folder, "CUTTER") == 1);
    CHECK(PMAddSetup("Cutter", "Vexto", "HPGL Cutter 24", "FILE:", folder, "CUTTER") == 0);
    ASetup* setup = PMGetSetupByName("Cutter");
    CHECK(setup != NULL);
    CHECK(PMGetSetupByID(101) == setup);
    char setupName[PM_TEXT_BUFFER_SIZE];
    CHECK(PMGetSetupNameByID(101, setupName) == 1);
    CHECK(strcmp(setupName, "Cutter") == 0);
    CHECK(PMCheckSetupShareFolder("Cutter", NULL, NULL, "TWELVECHARSX") == 4);

    /* The job's id is its intake time in seconds (or just below a taken one). */
    char plotWin[1400], outWin[1400];
    windowsPath(plot, plotWin, sizeof plotWin);
    windowsPath(out, outWin, sizeof outWin);
    const unsigned before = (unsigned)time(NULL);
    CHECK(PMAddJob(plotWin, "Cutter", 0) == 1);
    const unsigned after = (unsigned)time(NULL);
    unsigned jobId = 0;
    for (unsigned id = after + 1; id + 600 > before && id > 0 && !jobId; --id)
        if (PMGetJobByID(id))
            jobId = id;
    CHECK(jobId != 0);
    CHECK(PMGetJobType(jobId) == 1);
    CHECK(PMGetJobType(jobId + 1000) == 0);
    CHECK(PMStartJob(jobId, 2, outWin) == 1);
    /* The plotter's output reaches the file within a bounded wait. */
    long size = -1;
    for (int i = 0; i < 3000 && size <= 0; ++i) {
        QuellixCheck();
        size = fileSize(out);
        if (size <= 0)
            sleepMs(10);
    }
    CHECK(size > 0);

    short unit = 0, rips = 0, done = 0;
    int band = -1;
    CHECK(PMGetPreference(&unit, &rips, &done, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, &band) ==
          1);
    CHECK(unit == 4);
    CHECK(PMSetPreference(3, rips, done, "", "", 64, 0, "", 0, "", 1, 0, 512) == 1);
    CHECK(PMGetPreference(&unit, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, &band) ==
          1);
    CHECK(unit == 3);
    CHECK(band == 512);
    CHECK(fabs(inch2Unit(unit, 1.0) - 25.4) < 1e-9);

    char log[PM_TEXT_BUFFER_SIZE];
    CHECK(PMGetCPSILogFile(log) == 1);
    CHECK(strlen(log) < PM_TEXT_BUFFER_SIZE);

    CHECK(QuellixExit() == 1);
    CHECK(PMGetPreference(&unit, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL) ==
          0);
    CHECK(PMAddJob(plotWin, "Cutter", 0) == 0);
    CHECK(PMGetSetupByName("Cutter") == NULL);

    nftw(root, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    remove(prefs);
    if (failures)
        fprintf(stderr, "%d check(s) failed\n", failures);
    else
        printf("the C host drove the engine through the flat interface\n");
    return failures ? 1 : 0;
}
