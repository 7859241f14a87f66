// The two ends of the conformance kit's sandbox around bubblewrap
// (kit/uchaine_kit/sandbox.py): bwrap passes a program's death by a signal on as
// an exit status of 128 + N, and its limits are for the program alone. So:
//
//   sandbox_relay outer [LOG [STOPS]] -- BWRAP-ARGV...
//     outside: runs bwrap with a pipe whose descriptor, and a copy of its
//     own standard error's, replace the word @STATUS@ (as FD,ERR), a user
//     id of its own the word @UID@, and a --setenv for each variable of
//     its environment named in the word @KEEP@NAME,NAME... (bwrap starts
//     from none: --clearenv); bwrap's own standard error is another pipe,
//     read here. Once bwrap has ended, ends as the program inside did
//     (killed by the same signal, or the same status), as told on the
//     first pipe. When a limit of the sandbox stopped the program, the
//     inner end's words on it are appended to the file STOPS/PID (PID:
//     this end's), where the kit reads them: the program can imitate them
//     on its standard error, never there. When the inner end never started
//     (bwrap could not make the sandbox: a mount that appeared or vanished
//     meanwhile...), nothing of the program ran, and bwrap is run again,
//     TRIES times in all; then one line on standard error, "uchaine
//     sandbox: not started: " and bwrap's last words, appended to LOG too,
//     and status 125. Once LOG holds a line, a run of the same kit is not
//     tried: the kit is not grading this submission.
//   sandbox_relay inner FD[,ERR] UID PROCESSES DATA AS FSIZE CPU WALL FILES EXEC -- PROGRAM [ARG...]
//     inside: tells FD it started (the sandbox is made), takes ERR for its
//     standard error, runs the program as UID (unless "-"), with the
//     limits lowered to those given (0: left as they are; a limit already
//     lower, such as a driver's RLIMIT_FSIZE, is kept; FILES, open files)
//     and a seccomp filter refusing the system calls a console or a
//     module's tests never need, and with EXEC "once", every exec but the
//     one that starts it (the program, a path, may start no other: what
//     it reports of itself through a descriptor it was given is its own,
//     not a program's it handed it to), stops it after WALL seconds (0:
//     never), writes its wait status
//     on FD, and what stopped it when a limit of the sandbox did, which it
//     tells on standard error too. It is not dumpable: the program, of the
//     same user when the kit is not root, can neither trace it nor open
//     its descriptors through /proc.
//
// Both ends die with their parent. The program keeps its descriptors, its
// signal dispositions and mask; its CPU time reaches whoever waits for the
// outer end, each process waiting for the one it started.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/prctl.h>
#include <signal.h> // NOLINT(modernize-deprecated-headers): POSIX sigprocmask, kill, SIGXCPU...
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): WIFEXITED, which <cstdlib> leaves out
#include <sys/poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <sched.h>
#include <seccomp.h>
#include <time.h> // NOLINT(modernize-deprecated-headers): POSIX nanosleep
#include <unistd.h>

namespace {

const char *const NAME = "uchaine sandbox";

[[noreturn]] void die_as(int status)
{
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core); // the program's core, not this one's
        signal(sig, SIG_DFL);
        sigset_t signals; // NOLINT(misc-include-cleaner): <signal.h> gives it, through a header of its own
        sigemptyset(&signals);
        sigaddset(&signals, sig);
        sigprocmask(SIG_UNBLOCK, &signals, nullptr);
        raise(sig);
        _exit(128 + sig);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

int wait_for(decltype(getpid()) pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

// A child that dies with this process (it is killed if this one is gone
// before it asked): its pid here, 0 in it, -1 and a line on standard
// error when there is none.
decltype(getpid()) child()
{
    const auto parent = getpid();
    const auto pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "%s: fork: %s\n", NAME, std::strerror(errno));
        return -1;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(125);
        }
    }
    return pid;
}

// What fd gives until its end, at most max bytes kept (the rest read and
// dropped, so that no writer waits on it).
std::string read_all(int fd, size_t max)
{
    std::string kept;
    char buffer[4096];
    for (;;) {
        const auto r = read(fd, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return kept;
        }
        kept.append(buffer, std::min(static_cast<size_t>(r), max - std::min(max, kept.size())));
    }
}

void write_all(int fd, const std::string &text)
{
    size_t n = 0;
    while (n < text.size()) {
        const auto r = write(fd, text.data() + n, text.size() - n);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return;
        }
        n += static_cast<size_t>(r);
    }
}

// The last line of text that says something, without its line feed.
std::string last_line(const std::string &text)
{
    auto end = text.find_last_not_of(" \n");
    if (end == std::string::npos) {
        return "";
    }
    const auto feed = text.rfind('\n', end);
    const size_t start = feed == std::string::npos ? 0 : feed + 1;
    return text.substr(start, end + 1 - start);
}

// How many times bwrap is run when it could not make the sandbox, and the
// pause before each new try, in milliseconds: a mount that appears or
// vanishes while bwrap copies the machine's is over by then.
constexpr int TRIES = 4;
constexpr long PAUSE_MS[TRIES] = {0, 50, 200, 500};

// What one run of bwrap gave.
struct BwrapRun {
    int status;       // the program's wait status, as the inner end told it; -1: the inner end never started
    std::string said; // bwrap's own standard error
    std::string stop; // what a limit of the sandbox stopped the program for, if one did
};

// The words bwrap is run with: argv, its markers replaced.
std::vector<std::string> bwrap_words(const std::vector<char *> &argv, const std::string &fd, const std::string &uid)
{
    std::vector<std::string> words;
    const std::string keep_mark = "@KEEP@";
    for (const char *arg : argv) {
        if (arg == nullptr) {
            break;
        }
        const std::string word = arg;
        if (word == "@STATUS@") {
            words.push_back(fd);
        }
        else if (word == "@UID@") {
            words.push_back(uid);
        }
        else if (word.compare(0, keep_mark.size(), keep_mark) == 0) {
            // The variables the program keeps of this end's environment.
            size_t start = keep_mark.size();
            while (start < word.size()) {
                const size_t end = std::min(word.find(',', start), word.size());
                const std::string name = word.substr(start, end - start);
                const char *const value = name.empty() ? nullptr : std::getenv(name.c_str());
                if (value != nullptr) {
                    words.insert(words.end(), {"--setenv", name, value});
                }
                start = end + 1;
            }
        }
        else {
            words.push_back(word);
        }
    }
    return words;
}

// One run of bwrap.
BwrapRun run_bwrap(const std::vector<char *> &argv, bool stderr_closed, int *bwrap_status)
{
    int status_pipe[2];
    int bwrap_stderr[2];
    if (pipe2(status_pipe, O_CLOEXEC) != 0 || pipe2(bwrap_stderr, O_CLOEXEC) != 0) {
        return {-1, std::string("pipe: ") + std::strerror(errno), ""};
    }
    // The program's standard error, the one this end was given, reaches
    // the inner end as a descriptor of its own: bwrap's is the pipe.
    // ("-": it was closed, and is closed for the program too.)
    const int program_stderr = stderr_closed ? -1 : fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const std::string fd =
        std::to_string(status_pipe[1]) + "," + (program_stderr >= 0 ? std::to_string(program_stderr) : "-");
    // A user of no account, one per run: this end's process id is unique
    // while it runs (sandbox.py, RUNS_AS_UID).
    const std::string uid = std::to_string((1UL << 30) + static_cast<unsigned long>(getpid()));
    std::vector<std::string> words = bwrap_words(argv, fd, uid);
    std::vector<char *> bwrap;
    bwrap.reserve(words.size() + 1);
    for (auto &word : words) {
        bwrap.push_back(word.data());
    }
    bwrap.push_back(nullptr);
    const auto pid = child();
    if (pid < 0) {
        return {-1, "fork failed", ""};
    }
    if (pid == 0) {
        // bwrap dies with this end, as this end dies with its driver.
        fcntl(status_pipe[1], F_SETFD, 0);
        if (program_stderr >= 0) {
            fcntl(program_stderr, F_SETFD, 0);
        }
        dup2(bwrap_stderr[1], STDERR_FILENO);
        execvp(bwrap[0], bwrap.data());
        std::fprintf(stderr, "%s: cannot run %s: %s\n", NAME, bwrap[0], std::strerror(errno));
        _exit(127);
    }
    close(status_pipe[1]);
    close(bwrap_stderr[1]);
    if (program_stderr >= 0) {
        close(program_stderr);
    }
    // Until bwrap ends: the inner end has its own standard error, and the
    // program has it from the inner end.
    const std::string said_by_bwrap = read_all(bwrap_stderr[0], 8192);
    close(bwrap_stderr[0]);
    *bwrap_status = wait_for(pid);
    // "+" once it started, then the status and, on a line of its own, what
    // stopped it.
    const std::string told = read_all(status_pipe[0], 4096);
    close(status_pipe[0]);
    if (told.empty() || told[0] != '+') {
        return {-1, said_by_bwrap, ""};
    }
    int status = 0;
    const char *const end = told.data() + told.size();
    const auto parsed = std::from_chars(told.data() + 1, end, status);
    if (parsed.ec != std::errc{} || parsed.ptr == end || *parsed.ptr != '\n') {
        return {*bwrap_status < 0 ? 1 << 8 : *bwrap_status, said_by_bwrap, ""};
    }
    return {status, said_by_bwrap, last_line(std::string(parsed.ptr + 1, end))};
}

// Appends the line text to the file stops/PID, PID this process's: the
// kit's own folder, which no sandbox shows.
void record_stop(const char *stops, const std::string &text)
{
    const std::string path = std::string(stops) + "/" + std::to_string(getpid());
    const int f = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (f < 0) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", NAME, path.c_str(), std::strerror(errno));
        return;
    }
    write_all(f, text + "\n");
    close(f);
}

int outer_end(const char *log_path, const char *stops, const std::vector<char *> &argv)
{
    // Nothing of a run outlives whoever started it: bwrap dies with this
    // end (child), and this end with its parent.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // This kit's run has a run that could not start already: it is not
    // grading this submission, and tries no more.
    if (log_path != nullptr) {
        const int log_fd = open(log_path, O_RDONLY | O_CLOEXEC);
        if (log_fd >= 0) {
            const bool logged = !read_all(log_fd, 1).empty();
            close(log_fd);
            if (logged) {
                std::fprintf(stderr, "%s: not started: an earlier run of this kit could not make its sandbox\n", NAME);
                return 125;
            }
        }
    }
    // A standard descriptor the driver closed stays closed for bwrap (as
    // for the program): plugged here, close-on-exec, so that no pipe of
    // this end lands on it.
    const bool stderr_closed = fcntl(STDERR_FILENO, F_GETFD) < 0;
    for (int d = 0; d <= STDERR_FILENO; ++d) {
        if (fcntl(d, F_GETFD) < 0) {
            open("/dev/null", O_RDWR | O_CLOEXEC); // the lowest free descriptor: d
        }
    }
    std::string why;
    for (const long pause : PAUSE_MS) {
        if (pause != 0) {
            const timespec t{0, pause * 1000000L};
            nanosleep(&t, nullptr);
        }
        int bwrap_status = 0;
        const BwrapRun f = run_bwrap(argv, stderr_closed, &bwrap_status);
        if (f.status != -1) {
            // What bwrap said once the sandbox was made, if anything, is the
            // program's standard error's, as it would have been.
            write_all(STDERR_FILENO, f.said);
            if (!f.stop.empty() && stops != nullptr) {
                record_stop(stops, f.stop);
            }
            die_as(f.status);
        }
        why = last_line(f.said);
        if (why.empty()) {
            why = "bwrap ended with status " +
                  std::to_string(WIFEXITED(bwrap_status) ? WEXITSTATUS(bwrap_status) : bwrap_status) +
                  " before the sandbox was made";
        }
    }
    const std::string line = std::string(NAME) + ": not started: the sandbox could not be made (" +
                             std::to_string(TRIES) + " tries): " + why + "\n";
    write_all(STDERR_FILENO, line);
    if (log_path != nullptr) {
        const int log_fd = open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (log_fd >= 0) {
            write_all(log_fd, line);
            close(log_fd);
        }
    }
    return 125;
}

// Lowers a limit to value (never raises it); whether the new one is lower
// than the one in force, so that it is the sandbox's that may stop the
// program.
bool lower(int resource, rlim_t value)
{
    rlimit r{};
    getrlimit(resource, &r);
    const bool lowered = r.rlim_cur == RLIM_INFINITY || r.rlim_cur > value;
    if (lowered) {
        r.rlim_cur = value;
    }
    if (r.rlim_max == RLIM_INFINITY || r.rlim_max > value) {
        r.rlim_max = resource == RLIMIT_CPU ? value + 1 : value; // SIGXCPU first, SIGKILL a second later
    }
    if (r.rlim_cur > r.rlim_max) {
        r.rlim_cur = r.rlim_max;
    }
    setrlimit(resource, &r);
    return lowered;
}

// The processes of this sandbox but this relay, its first: the entries of
// its own /proc (bwrap mounts one for its process namespace).
long count_processes()
{
    DIR *d = opendir("/proc");
    if (d == nullptr) {
        return 0;
    }
    long n = 0;
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] >= '1' && e->d_name[0] <= '9') {
            ++n;
        }
    }
    closedir(d);
    return n - 1;
}

unsigned long long number(const char *word)
{
    return std::strtoull(word, nullptr, 10);
}

// A limit given in bytes or seconds, as rlim_t holds it: where rlim_t is
// narrower than the number (32-bit architectures), one it cannot hold is
// no limit rather than another, smaller one.
rlim_t limit(const char *word)
{
    const unsigned long long n = number(word);
    const auto r = static_cast<rlim_t>(n);
    return static_cast<unsigned long long>(r) == n ? r : RLIM_INFINITY;
}

// The system calls a console, a compiler or a module's tests never need,
// refused (EPERM) to the program and all it starts: new namespaces, mounts
// and roots, tracing and reading other processes' memory, bpf, perf
// events, userfaultfd, io_uring, the kernel's keyrings, modules and
// kexec. clone3's flags are out of a filter's reach: it is refused as
// unknown, and the C library falls back to clone, whose flags are not.
// The descriptor the program is started from when it may start no other:
// past its limit on open files, so that it can have none of that number
// once started (FILES must be lower); below the 1024 open files a system
// gives a process by default.
constexpr int START_FD = 1000;

bool load_filter(bool exec_once)
{
    void *const f = seccomp_init(SCMP_ACT_ALLOW);
    if (f == nullptr) {
        return false;
    }
    const int refused[] = {SCMP_SYS(unshare),
                           SCMP_SYS(setns),
                           SCMP_SYS(mount),
                           SCMP_SYS(umount2),
                           SCMP_SYS(pivot_root),
                           SCMP_SYS(chroot),
                           SCMP_SYS(ptrace),
                           SCMP_SYS(process_vm_readv),
                           SCMP_SYS(process_vm_writev),
                           SCMP_SYS(bpf),
                           SCMP_SYS(perf_event_open),
                           SCMP_SYS(userfaultfd),
                           SCMP_SYS(io_uring_setup),
                           SCMP_SYS(io_uring_enter),
                           SCMP_SYS(io_uring_register),
                           SCMP_SYS(keyctl),
                           SCMP_SYS(add_key),
                           SCMP_SYS(request_key),
                           SCMP_SYS(open_tree),
                           SCMP_SYS(move_mount),
                           SCMP_SYS(fsopen),
                           SCMP_SYS(fsconfig),
                           SCMP_SYS(fsmount),
                           SCMP_SYS(fspick),
                           SCMP_SYS(mount_setattr),
                           SCMP_SYS(init_module),
                           SCMP_SYS(finit_module),
                           SCMP_SYS(delete_module),
                           SCMP_SYS(kexec_load),
                           SCMP_SYS(kexec_file_load),
                           SCMP_SYS(open_by_handle_at)};
    bool ok = true;
    for (const int call : refused) {
        // (a call this architecture does not have is left out)
        if (call >= 0) {
            ok = seccomp_rule_add(f, SCMP_ACT_ERRNO(EPERM), call, 0) == 0 && ok;
        }
    }
    ok = seccomp_rule_add(f, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0 && ok;
    // clone's flags: its first argument, but on s390, where it is its second.
#if defined(__s390__)
    const unsigned int flags_arg = 1;
#else
    const unsigned int flags_arg = 0;
#endif
    for (const int new_namespace :
         {CLONE_NEWUSER, CLONE_NEWNS, CLONE_NEWPID, CLONE_NEWNET, CLONE_NEWIPC, CLONE_NEWUTS, CLONE_NEWCGROUP}) {
        const auto flag = static_cast<scmp_datum_t>(new_namespace);
        const scmp_arg_cmp mask{flags_arg, SCMP_CMP_MASKED_EQ, flag, flag};
        ok = seccomp_rule_add_array(f, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1, &mask) == 0 && ok;
    }
    if (exec_once) {
        // Every exec but execveat of the descriptor START_FD, which closes as
        // the program starts.
        const scmp_arg_cmp not_start_fd{0, SCMP_CMP_NE, static_cast<scmp_datum_t>(START_FD), 0};
        ok = seccomp_rule_add(f, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(execve), 0) == 0 && ok;
        ok = seccomp_rule_add_array(f, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(execveat), 1, &not_start_fd) == 0 && ok;
    }
    ok = ok && seccomp_load(f) == 0;
    seccomp_release(f);
    return ok;
}

// path opened (to be run, not read) on the descriptor fd,
// close-on-exec: fd, or -1.
int open_as(const char *path, int fd)
{
    const int f = open(path, O_PATH | O_CLOEXEC);
    if (f < 0) {
        return -1;
    }
    const int r = f == fd ? f : dup3(f, fd, O_CLOEXEC);
    if (f != fd) {
        close(f);
    }
    return r;
}

int inner_end(char **args, std::vector<char *> argv)
{
    // Of the kit's user when the kit is not root, as the program is: not
    // dumpable, so that the program cannot trace it, write its status
    // channel through /proc/1/fd, or stop it.
    prctl(PR_SET_DUMPABLE, 0);
    // FD,ERR: the status channel, then the program's standard error (- when closed).
    const int fd = static_cast<int>(number(args[0]));
    const char *const comma = std::strchr(args[0], ',');
    // The sandbox is made: this end runs. Its standard error and the
    // program's are the one the outer end was given, not bwrap's.
    if (write(fd, "+", 1) != 1) {
        return 125;
    }
    if (comma != nullptr && std::strcmp(comma, ",-") == 0) {
        close(STDERR_FILENO);
    }
    else if (comma != nullptr) {
        const int err_fd = static_cast<int>(number(comma + 1));
        dup2(err_fd, STDERR_FILENO);
        close(err_fd);
    }
    const bool switch_user = std::strcmp(args[1], "-") != 0;
    const auto uid = static_cast<decltype(getuid())>(number(args[1]));
    const rlim_t nproc = limit(args[2]);
    const rlim_t data = limit(args[3]);
    const rlim_t address_space = limit(args[4]);
    const rlim_t file_size = limit(args[5]);
    const rlim_t cpu = limit(args[6]);
    const unsigned long long wall_seconds = number(args[7]);
    const rlim_t files = limit(args[8]);
    const bool exec_once = std::strcmp(args[9], "once") == 0;
    rlimit fsize{};
    getrlimit(RLIMIT_FSIZE, &fsize);
    const bool fsize_is_ours = file_size != 0 && (fsize.rlim_cur == RLIM_INFINITY || fsize.rlim_cur > file_size);
    const auto pid = child();
    if (pid < 0) {
        return 125;
    }
    if (pid == 0) {
        close(fd);
        if (switch_user &&
            (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)) {
            std::fprintf(stderr, "%s: cannot become user %u: %s\n", NAME, uid, std::strerror(errno));
            _exit(125);
        }
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // (the program's own file, opened before its limit on open files
        // falls below the descriptor)
        if (exec_once && (files == 0 || files >= START_FD || open_as(argv[0], START_FD) < 0)) {
            std::fprintf(stderr, "%s: cannot start %s once alone: %s\n", NAME, argv[0],
                         files == 0 || files >= START_FD ? "no limit on open files below its descriptor"
                                                         : std::strerror(errno));
            _exit(125);
        }
        const std::pair<int, rlim_t> limits[] = {{RLIMIT_NPROC, nproc},      {RLIMIT_DATA, data},
                                                 {RLIMIT_AS, address_space}, {RLIMIT_FSIZE, file_size},
                                                 {RLIMIT_CPU, cpu},          {RLIMIT_NOFILE, files}};
        for (const auto &[resource, value] : limits) {
            if (value != 0) {
                lower(resource, value);
            }
        }
        if (!load_filter(exec_once)) {
            std::fprintf(stderr, "%s: cannot load the seccomp filter\n", NAME);
            _exit(125);
        }
        if (exec_once) {
            syscall(SYS_execveat, START_FD, "", argv.data(), environ, AT_EMPTY_PATH);
        }
        else {
            execvp(argv[0], argv.data());
        }
        std::fprintf(stderr, "%s: cannot run %s: %s\n", NAME, argv[0], std::strerror(errno));
        _exit(127);
    }
    // Forks without end are stopped once they fill the limit, rather than
    // left spinning until the driver's wait runs out: a look at the
    // processes every tenth of a second, once the program has run that long.
    // A program that still runs after WALL seconds is stopped too, with all
    // it started (kill(-1) reaches this sandbox's processes alone).
    bool too_many = false;
    bool too_long = false;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    unsigned long long tenths = 0;
    while (pidfd >= 0 && (nproc != 0 || wall_seconds != 0)) {
        pollfd p{pidfd, POLLIN, 0};
        const int r = poll(&p, 1, 100);
        if (r > 0 || (r < 0 && errno != EINTR)) {
            break;
        }
        if (r == 0) {
            ++tenths;
        }
        if (r == 0 && nproc != 0 && count_processes() >= static_cast<long>(nproc) - 2) {
            too_many = true;
        }
        else if (wall_seconds != 0 && tenths >= 10 * wall_seconds) {
            too_long = true;
        }
        else {
            continue;
        }
        kill(-1, SIGKILL);
        break;
    }
    const int status = wait_for(pid);
    std::string stop;
    if (too_long) {
        stop = "the program ran for " + std::to_string(wall_seconds) + " s, its limit";
    }
    else if (too_many) {
        stop = "the program started " + std::to_string(nproc) + " processes, its limit";
    }
    else if (WIFSIGNALED(status) && cpu != 0 && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)) {
        rusage u{};
        getrusage(RUSAGE_CHILDREN, &u);
        if (u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1 >= static_cast<long>(cpu)) {
            stop = "the program used its " + std::to_string(cpu) + " s of processor time";
        }
    }
    else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ && fsize_is_ours) {
        stop = "the program wrote a file past its limit of " + std::to_string(file_size) + " bytes";
    }
    if (!stop.empty()) {
        std::fprintf(stderr, "%s: stopped: %s\n", NAME, stop.c_str());
    }
    const std::string told = std::to_string(status) + "\n" + stop + "\n";
    if (write(fd, told.data(), told.size()) < 0) {
        return 125;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int separator = 1;
    while (separator < argc && std::strcmp(argv[separator], "--") != 0) {
        ++separator;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (separator + 1 >= argc || (mode == "outer" && (separator < 2 || separator > 4)) ||
        (mode == "inner" && separator != 12)) {
        std::fprintf(stderr,
                     "usage: sandbox_relay outer [LOG [STOPS]] -- BWRAP-ARGV...\n"
                     "       sandbox_relay inner FD[,ERR] UID PROCESSES DATA AS FSIZE CPU WALL FILES EXEC -- PROGRAM "
                     "[ARG...]\n");
        return 2;
    }
    std::vector<char *> program(argv + separator + 1, argv + argc);
    program.push_back(nullptr);
    if (mode == "outer") {
        return outer_end(separator >= 3 ? argv[2] : nullptr, separator == 4 ? argv[3] : nullptr, program);
    }
    return inner_end(argv + 2, program);
}
