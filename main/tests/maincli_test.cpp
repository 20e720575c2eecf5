#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/os/osreg.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/services/profile.h"
#include "tests/support/testprocess.h"

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

std::string Slurp(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof(buf))) > 0;)
        text.append(buf, (size_t)n);
    close(fd);
    return text;
}

// Runs the program with these arguments (argv, not a shell line).
Outcome RunProgram(const std::vector<std::string>& args, const std::string& program = TQ_MAIN_PROGRAM) {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (!pid) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // A program that hangs ends with SIGALRM rather than the test.
        alarm(40);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Outcome run;
    run.out = Slurp(out[0]);  // small outputs: the pipes never fill
    run.err = Slurp(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

TEST(MainCommandLine, BadLinesExitWithStatusTwoAndTheMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"-port=99999999999"}, "Argument port invalid value: 99999999999"},
        {{"-fps=-1"}, "Argument fps invalid value: -1"},
        {{"-bogus"}, "Invalid argument: bogus"},
        {{""}, "Too many arguments: \"\" (empty)"},
        {{"@//x"}, "Invalid file: //x"},
        {{"-email", "say \"hi\""}, "Invalid argument: say \"hi\""},
    };
    for (const Case& c : cases) {
        Outcome run = RunProgram(c.args);
        EXPECT_EQ(run.status, 2) << c.message << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// An argument the line cannot carry is named in the message, which is also
// logged: a password is not, however it was given.
// A password of several words given without quotes is no better shown.
TEST(MainCommandLine, ABadPasswordIsNotEchoed) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"-password", "hun\"ter2x"}, "Invalid argument: "},
        {{"-windowed", "-password=hun\"ter2x"}, "Invalid argument: "},
        {{"-password", "hunter2", "hunting"}, "Too many arguments: *"},
        {{"-password=hunter2", "hunting", "hundred"}, "Too many arguments: *"},
        {{"-password", "hunter2", "-hunting"}, "Invalid argument: *"},
    };
    for (const Case& c : cases) {
        Outcome run = RunProgram(c.args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("hun"), std::string::npos) << run.err;
    }
}

// The options can be learnt from the program itself, which then ends with
// 0 touching nothing.
TEST(MainCommandLine, HelpListsEveryOptionAndVersionNamesTheBuild) {
    for (const char* ask : {"--help", "-h"}) {
        Outcome run = RunProgram({ask});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind("Usage: Tq ", 0), 0u) << run.out;
        for (const char* option : {"-authsrv=TEXT", "-email=TEXT", "-password=TEXT", "-port=N", "-fps=N",
                                   "-exit ", "-windowed ", "-prefresetlocal ", "-nosound ", "--version"})
            EXPECT_NE(run.out.find(option), std::string::npos) << option << "\n" << run.out;
    }
    Outcome run = RunProgram({"-windowed", "--version"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Tarnhollow build 37125\n");
    EXPECT_EQ(run.err, "");
    // Only the exact spellings: other words stay errors.
    EXPECT_EQ(RunProgram({"-help"}).status, 2);
}

// A copy of the program in a folder of its own, with its own user folders
// and its own runtime folder (the locks): what it writes can be seen, and
// nothing of the build's is touched. Its host lookups answer as the test
// says (by default no name resolves), never through the network.
struct Sandbox {
    std::string root, program, run;
    Sandbox(const char* name, const std::string& lookups = "*=0.0.0.0") {
        const char* tmp = getenv("TEST_TMPDIR");
        root = std::string(tmp ? tmp : "/tmp/") + "main-" + std::to_string(getpid()) + "-" + name;
        run = root + "-run";
        std::filesystem::remove_all(root);
        std::filesystem::remove_all(run);
        std::filesystem::create_directories(root + "/bin");
        std::filesystem::create_directories(run);
        std::filesystem::permissions(run, std::filesystem::perms::owner_all);
        program = root + "/bin/Tq";
        std::filesystem::copy_file(TQ_MAIN_PROGRAM, program);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        setenv("TQ_LOOKUP_OVERRIDE", lookups.c_str(), 1);
        // No display: the start-up windows cannot be shown.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    ~Sandbox() {
        std::filesystem::remove_all(root);
        std::filesystem::remove_all(run);
        unsetenv("TQ_LOOKUP_OVERRIDE");
    }
    // Where a failed start says its log is.
    std::string LogPath() const { return root + "/data/Tarnhollow/Tq.log"; }
    std::string LogLine() const { return "Tarnhollow: the log is in " + LogPath() + "\n"; }
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            files.push_back(entry.path().string().substr(root.size()));
        std::sort(files.begin(), files.end());
        return files;
    }
};

TEST(MainExit, ExitFlagEndsWithZeroTouchingNothing) {
    Sandbox box("exit");
    for (const char* line : {"-exit", "/exit", "-exit -windowed -port=6112"}) {
        std::vector<std::string> args;
        std::istringstream words(line);
        for (std::string w; words >> w;)
            args.push_back(w);
        Outcome run = RunProgram(args, box.program);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        // No archive, no preferences, no registry, no user folder.
        EXPECT_EQ(box.Files(), std::vector<std::string>({"/bin", "/bin/Tq"}));
    }
}

// A file server that takes connections and never answers, at the file
// servers' default port on a loopback address of its own.
struct SilentServer {
    int fd = -1;
    std::string address;
    SilentServer() {
        for (unsigned i = 0; i < 50 && fd < 0; ++i) {
            address = "127.77." + std::to_string((getpid() + i) % 250 + 1) + "." + std::to_string(i % 200 + 2);
            fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(6112);
            inet_pton(AF_INET, address.c_str(), &at.sin_addr);
            if (bind(fd, (sockaddr*)&at, sizeof(at)) != 0 || listen(fd, 16) != 0) {
                close(fd);
                fd = -1;
            }
        }
    }
    ~SilentServer() {
        if (fd >= 0)
            close(fd);
    }
};

// Started from a terminal and ended with SIGTERM while the start-up
// download waits for a file server that never answers: a clean quit with 0;
// the archive beside the program is what it made.
TEST(MainExit, SigtermQuitsWithZero) {
    SilentServer server;
    ASSERT_GE(server.fd, 0);
    Sandbox box("term", "*=" + server.address);
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (!pid) {
        dup2(err[1], 2);
        close(err[0]);
        execl(box.program.c_str(), box.program.c_str(), "-nosound", (char*)nullptr);
        _exit(127);
    }
    close(err[1]);
    // Up once the archive is there (the preferences have read it).
    for (int i = 0; i < 1000 && !std::filesystem::exists(box.root + "/bin/Tq.dat"); ++i)
        usleep(10000);
    usleep(300000);
    kill(pid, SIGTERM);
    int status = TestWaitChild(pid, std::chrono::minutes(1), "the program after its quit");
    std::string text = Slurp(err[0]);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_EQ(text, "");
    EXPECT_TRUE(std::filesystem::exists(box.root + "/bin/Tq.dat"));
}

// The terminal the program was started from closes: the same orderly quit.
TEST(MainExit, SighupQuitsWithZero) {
    SilentServer server;
    ASSERT_GE(server.fd, 0);
    Sandbox box("hup", "*=" + server.address);
    pid_t pid = fork();
    if (!pid) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        signal(SIGHUP, SIG_DFL);
        execl(box.program.c_str(), box.program.c_str(), "-nosound", (char*)nullptr);
        _exit(127);
    }
    for (int i = 0; i < 1000 && !std::filesystem::exists(box.root + "/bin/Tq.dat"); ++i)
        usleep(10000);
    usleep(300000);
    kill(pid, SIGHUP);
    int status = TestWaitChild(pid, std::chrono::minutes(1), "the program after its hang-up");
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// No file server can be reached and there is no screen to tell the user:
// the start ends by itself with 1 and one line naming what failed.
TEST(MainExit, NoFileServerEndsWithOneAndALine) {
    Sandbox box("noserver");
    Outcome run = RunProgram({"-nosound"}, box.program);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "Tarnhollow: start-up failed: no file server could be reached\n" + box.LogLine());
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(std::filesystem::exists(box.root + "/bin/Tq.dat"));
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The log is a file in the user data folder that a user can read: each run
// adds its lines under a line naming the build, the earliest ones too; a
// failed start says where it is.
TEST(MainExit, TheLogIsAFileInTheUserDataFolder) {
    Sandbox box("log");
    unsetenv("TQ_LOG");
    for (int runs = 1; runs <= 2; ++runs) {
        Outcome run = RunProgram({"-nosound", "-password", "hunter2x"}, box.program);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(box.LogLine()), std::string::npos) << run.err;
        std::string log = ReadText(box.LogPath());
        size_t starts = 0;
        for (size_t at = 0; (at = log.find("--- Tarnhollow build 37125 started ", at)) != std::string::npos; ++at)
            ++starts;
        EXPECT_EQ(starts, (size_t)runs) << log;
        EXPECT_NE(log.find("error: Start-up failed: no file server could be reached\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("hunter2x"), std::string::npos) << log;
        struct stat st;
        ASSERT_EQ(stat(box.LogPath().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Runs that stop before start-up writes nothing.
    std::filesystem::remove(box.LogPath());
    for (std::vector<std::string> args : {std::vector<std::string>{"-exit"}, {"-bogus"}, {"--help"}})
        RunProgram(args, box.program);
    EXPECT_FALSE(std::filesystem::exists(box.LogPath()));
}

// The archive a start makes cannot be changed by other users, even when
// the user's umask would let it.
TEST(MainExit, TheArchiveIsWritableByItsUserOnly) {
    Sandbox box("mode");
    for (mode_t mask : {(mode_t)0, (mode_t)022, (mode_t)077}) {
        std::filesystem::remove(box.root + "/bin/Tq.dat");
        mode_t old = umask(mask);
        Outcome run = RunProgram({"-nosound"}, box.program);
        umask(old);
        EXPECT_EQ(run.status, 1) << run.err;
        struct stat st;
        ASSERT_EQ(stat((box.root + "/bin/Tq.dat").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u & ~mask) << std::oct << mask;
    }
}

// A display named but not there: no screen, so the same line and status
// as without one, not a failure page that nobody sees and a wait for ever.
TEST(MainExit, ADisplayThatCannotBeOpenedIsNoScreen) {
    Sandbox box("nodisplay");
    std::string display;
    for (int n = 31000 + getpid() % 1000; display.empty(); ++n)
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            display = ":" + std::to_string(n);
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    // The session-bus library that SDL tries keeps a buffer to the end.
    std::string suppressions = box.root + "/lsan.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    setenv("LSAN_OPTIONS", ("suppressions=" + suppressions + ":print_suppressions=0").c_str(), 1);
    Outcome run = RunProgram({"-nosound"}, box.program);
    unsetenv("LSAN_OPTIONS");
    unsetenv("DISPLAY");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "Tarnhollow: start-up failed: no file server could be reached\n" + box.LogLine());
}

// Whether the process listens on the single-instance lock's local socket,
// which it does from when it holds the lock: one of its sockets is listed
// listening (flags 00010000) under the lock's name in the socket table.
bool ListensAsTheRunningCopy(pid_t pid) {
    std::vector<std::string> inodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        if (!linkError && target.rfind("socket:[", 0) == 0)
            inodes.push_back(target.substr(8, target.size() - 9));
    }
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, refs, protocol, flags, type, state, inode, path;
        if (!(fields >> slot >> refs >> protocol >> flags >> type >> state >> inode >> path))
            continue;
        if (flags == "00010000" && path.rfind("@KV-Mutex-Window-", 0) == 0 &&
            std::find(inodes.begin(), inodes.end(), inode) != inodes.end())
            return true;
    }
    return false;
}

// A second copy beside one that runs without a screen is answered at once:
// it ends with 0, the first goes on.
TEST(MainExit, ASecondCopyBesideAHeadlessOneEndsAtOnce) {
    SilentServer server;
    ASSERT_GE(server.fd, 0);
    Sandbox box("second", "*=" + server.address);
    pid_t first = fork();
    if (!first) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execl(box.program.c_str(), box.program.c_str(), "-nosound", (char*)nullptr);
        _exit(127);
    }
    // The first holds the lock once it listens for later copies.
    bool listening = false, ended = false;
    for (int i = 0; i < 3000 && !(ended = waitpid(first, nullptr, WNOHANG) != 0); ++i) {
        if ((listening = ListensAsTheRunningCopy(first)))
            break;
        usleep(10000);
    }
    if (!listening) {
        if (!ended) {
            kill(first, SIGKILL);
            waitpid(first, nullptr, 0);
        }
        FAIL() << (ended ? "the first copy ended" : "the first copy never took the lock");
    }
    // A wait of its own (60 s) would end in the child's alarm.
    Outcome run = RunProgram({"-nosound"}, box.program);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first copy ended";
    kill(first, SIGTERM);
    int status = TestWaitChild(first, std::chrono::minutes(1), "the first copy after its quit");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Runs the function with the archive as the default one.
void WithArchive(const std::string& path, uint32_t flags, const std::function<void()>& fn) {
    int error = 0;
    HArchive archive = ArchiveOpen(Wide(path).c_str(), flags, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    ArchiveSetDefault(archive);
    fn();
    ArchiveSetAutoFlush(archive, true);
    HandleClose(archive);
    TestWaitUnlocked(path);
}

constexpr const char16_t* PRODUCT_KEY = u"Software\\Kelvasti\\Tarnhollow";

// The territory recorded in the registry; -1 without one.
int64_t RecordedTerritory() {
    RegKey key = RegKeyOpen(REG_ROOT_CURRENT_USER, PRODUCT_KEY, KEY_READ);
    uint32_t value = 0;
    bool found = key && RegValueReadDword(key, u"Territory", &value);
    if (key)
        RegKeyClose(key);
    return found ? (int64_t)value : -1;
}

// Quit by SIGTERM once the game runs: the local preferences an earlier
// session left are what the game started from, and the quit leaves them as
// they were (the store writes only what changed, and nothing did).
TEST(MainExit, SigtermKeepsTheLocalPreferencesTheGameStartedFrom) {
    // The start-up download waits on a file server that never answers.
    SilentServer server;
    ASSERT_GE(server.fd, 0);
    Sandbox box("prefs", "*=" + server.address);
    // Installed here with a territory out of range: the game's start
    // records the territory of the preferences instead, which shows that it
    // ran and read them.
    RegKey key = RegKeyCreate(REG_ROOT_CURRENT_USER, PRODUCT_KEY, KEY_ALL_ACCESS);
    RegValueWriteString(key, u"Path", Wide(box.program).c_str());
    RegValueWriteDword(key, u"Territory", 9);
    RegKeyClose(key);
    const std::string archive = box.root + "/bin/Tq.dat";
    const std::pair<const char16_t*, const char16_t*> prefs[] = {
        {u"Territory", u"4"}, {u"CharSortOrder", u"2"}, {u"VolMusic", u"37"}};
    char16_t local[3];
    FileIdToName(3, local);
    WithArchive(archive, FILE_OPEN_READ | FILE_OPEN_WRITE, [&] {
        HProfile profile = ProfileCreate();
        for (const auto& [name, value] : prefs)
            ProfileSetString(profile, u"Prefs", name, value, 0);
        EXPECT_TRUE(ProfileSave(profile, local));
        HandleClose(profile);
    });

    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (!pid) {
        dup2(err[1], 2);
        close(err[0]);
        execl(box.program.c_str(), box.program.c_str(), "-nosound", (char*)nullptr);
        _exit(127);
    }
    close(err[1]);
    for (int i = 0; i < 2000 && RecordedTerritory() == 9; ++i)
        usleep(10000);
    EXPECT_EQ(RecordedTerritory(), 4);
    kill(pid, SIGTERM);
    int status = TestWaitChild(pid, std::chrono::minutes(1), "the program after its quit");
    std::string text = Slurp(err[0]);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_EQ(text, "");

    WithArchive(archive, FILE_OPEN_READ, [&] {
        HProfile profile = ProfileCreate();
        ASSERT_TRUE(ProfileLoad(profile, local));
        for (const auto& [name, value] : prefs)
            EXPECT_EQ(std::u16string(ProfileGetString(profile, u"Prefs", name, u"", 0)), value);
        HandleClose(profile);
    });
}

// Starts the program in the sandbox with its standard error on a pipe;
// `before` runs in the child just before the exec.
pid_t StartProgram(const Sandbox& box, int* err, const std::function<void()>& before = nullptr) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (!pid) {
        dup2(fds[1], 2);
        close(fds[0]);
        if (before)
            before();
        execl(box.program.c_str(), box.program.c_str(), "-nosound", (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    *err = fds[0];
    return pid;
}

// A number of /proc/<pid>/<file> ("rchar", "Threads"); 0 when gone.
uint64_t ProcField(pid_t pid, const char* file, const std::string& field) {
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/" + file).c_str(), "r");
    if (!f)
        return 0;
    char line[256];
    uint64_t value = 0;
    while (fgets(line, sizeof(line), f)) {
        if (!strncmp(line, (field + ":").c_str(), field.size() + 1))
            value = strtoull(line + field.size() + 1, nullptr, 10);
    }
    fclose(f);
    return value;
}

// SIGTERM while the archive's repair scans a large file (sparse: its holes
// read as zeros): the scan stops, the program ends with 0, and the archive
// is left as it was, its tables still there for the next start.
TEST(MainExit, SigtermStopsALongRepairAndKeepsTheArchive) {
    SilentServer server;
    ASSERT_GE(server.fd, 0);
    Sandbox box("repair", "*=" + server.address);
    const std::string archive = box.root + "/bin/Tq.dat";
    char16_t local[3];
    FileIdToName(3, local);
    WithArchive(archive, FILE_OPEN_READ | FILE_OPEN_WRITE, [&] {
        HProfile profile = ProfileCreate();
        ProfileSetString(profile, u"Prefs", u"VolMusic", u"37", 0);
        EXPECT_TRUE(ProfileSave(profile, local));
        HandleClose(profile);
    });
    const uint64_t size = std::filesystem::file_size(archive);
    // The header names no tables: the whole file is searched.
    int fd = open(archive.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const uint8_t none[4] = {};
    ASSERT_EQ(pwrite(fd, none, 4, 24), 4);
    uint8_t header[32];
    ASSERT_EQ(pread(fd, header, 32, 0), 32);
    const off_t large = (off_t)1 << 41;
    bool sparse = ftruncate(fd, large) == 0;
    close(fd);
    if (!sparse)
        GTEST_SKIP() << "no sparse file of 2 TiB here";

    int err;
    pid_t pid = StartProgram(box, &err);
    // Deep in the scan once it has read a good part of a gigabyte.
    for (int i = 0; i < 6000 && ProcField(pid, "io", "rchar") < ((uint64_t)1 << 29); ++i)
        usleep(10000);
    EXPECT_GE(ProcField(pid, "io", "rchar"), (uint64_t)1 << 29) << "the scan never ran";
    kill(pid, SIGTERM);
    int status = TestWaitChild(pid, std::chrono::minutes(1), "the program quit during a repair");
    std::string text = Slurp(err);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_EQ(text, "");
    EXPECT_EQ(std::filesystem::file_size(archive), (uintmax_t)large) << "not made anew";
    fd = open(archive.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    uint8_t after[32];
    ASSERT_EQ(pread(fd, after, 32, 0), 32);
    EXPECT_EQ(memcmp(header, after, 32), 0) << "the header is as it was";
    ASSERT_EQ(ftruncate(fd, (off_t)size), 0);
    close(fd);
    WithArchive(archive, FILE_OPEN_READ, [&] {
        HProfile profile = ProfileCreate();
        ASSERT_TRUE(ProfileLoad(profile, local));
        EXPECT_EQ(std::u16string(ProfileGetString(profile, u"Prefs", u"VolMusic", u"", 0)), u"37");
        HandleClose(profile);
    });
}

// SIGTERM before the quit handlers are in place: held by the parent across
// the exec, or sent as soon as the program starts its threads. Either ends
// the start with 0 and nothing on the standard error stream, as a later
// quit does, never by the signal's default action.
TEST(MainExit, SigtermAtTheStartQuitsWithZero) {
    SilentServer server;
    ASSERT_GE(server.fd, 0);
    const struct {
        const char* name;
        bool heldAtExec;
    } cases[] = {{"held at the exec", true}, {"as the threads start", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box(c.heldAtExec ? "early-held" : "early", "*=" + server.address);
        int err;
        pid_t pid = StartProgram(box, &err, [&] {
            if (!c.heldAtExec)
                return;
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGTERM);
            sigprocmask(SIG_BLOCK, &set, nullptr);
            kill(getpid(), SIGTERM);
        });
        if (!c.heldAtExec) {
            for (int i = 0; i < 100000 && ProcField(pid, "status", "Threads") < 2; ++i)
                usleep(100);
            kill(pid, SIGTERM);
        }
        int status = TestWaitChild(pid, std::chrono::minutes(1), "the program quit at its start");
        std::string text = Slurp(err);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << " " << text;
        EXPECT_EQ(WEXITSTATUS(status), 0) << text;
        EXPECT_EQ(text, "");
    }
}

}  // namespace
