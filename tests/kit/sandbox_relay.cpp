// The two ends of the conformance kit's sandbox around bubblewrap
// (tests/kit/sandbox.py): bwrap passes a program's death by a signal on as
// an exit status of 128 + N, and its limits are for the program alone. So:
//
//   sandbox_relay outer -- BWRAP-ARGV...
//     outside: runs bwrap with a pipe whose descriptor replaces the word
//     @STATUS@ (and a user id of its own, the word @UID@), and once bwrap has ended, ends as the program inside did
//     (killed by the same signal, or the same status), as told on that
//     pipe; bwrap's own status when nothing was told (bwrap failed).
//   sandbox_relay inner FD UID PROCESSES DATA FSIZE CPU WALL -- PROGRAM [ARG...]
//     inside: runs the program as UID (unless "-"), with the limits lowered
//     to those given (0: left as they are; a limit already lower, such as a
//     driver's RLIMIT_FSIZE, is kept), stops it after WALL seconds (0:
//     never), writes its wait status on FD, and tells on standard error
//     when a limit of the sandbox stopped it.
//
// The program keeps its descriptors, its signal dispositions and mask, its
// environment; its CPU time reaches whoever waits for the outer end, each
// process waiting for the one it started.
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
#include <unistd.h>

namespace {

const char *const NOM = "uchaine sandbox";

[[noreturn]] void meurt_comme(int statut)
{
    if (WIFSIGNALED(statut)) {
        const int sig = WTERMSIG(statut);
        const rlimit aucun{0, 0};
        setrlimit(RLIMIT_CORE, &aucun); // the program's core, not this one's
        signal(sig, SIG_DFL);
        sigset_t ensemble; // NOLINT(misc-include-cleaner): <signal.h> gives it, through a header of its own
        sigemptyset(&ensemble);
        sigaddset(&ensemble, sig);
        sigprocmask(SIG_UNBLOCK, &ensemble, nullptr);
        raise(sig);
        _exit(128 + sig);
    }
    _exit(WIFEXITED(statut) ? WEXITSTATUS(statut) : 1);
}

int attend(decltype(getpid()) pid)
{
    int statut = 0;
    while (waitpid(pid, &statut, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return statut;
}

// A child that dies with this process (it is killed if this one is gone
// before it asked): its pid here, 0 in it, -1 and a line on standard
// error when there is none.
decltype(getpid()) enfant()
{
    const auto parent = getpid();
    const auto pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "%s: fork: %s\n", NOM, std::strerror(errno));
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

int exterieur(std::vector<char *> argv)
{
    int tube[2];
    if (pipe2(tube, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "%s: pipe: %s\n", NOM, std::strerror(errno));
        return 125;
    }
    const std::string fd = std::to_string(tube[1]);
    // A user of no account, one per run: this end's process id is unique
    // while it runs (sandbox.py, RUNS_AS_UID).
    const std::string uid = std::to_string((1UL << 30) + static_cast<unsigned long>(getpid()));
    for (auto &mot : argv) {
        if (mot != nullptr && std::strcmp(mot, "@STATUS@") == 0) {
            mot = const_cast<char *>(fd.c_str());
        }
        else if (mot != nullptr && std::strcmp(mot, "@UID@") == 0) {
            mot = const_cast<char *>(uid.c_str());
        }
    }
    const auto pid = enfant();
    if (pid < 0) {
        return 125;
    }
    if (pid == 0) {
        // bwrap dies with this end, as this end dies with its driver.
        fcntl(tube[1], F_SETFD, 0);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "%s: cannot run %s: %s\n", NOM, argv[0], std::strerror(errno));
        _exit(127);
    }
    close(tube[1]);
    const int de_bwrap = attend(pid);
    char lu[32] = {};
    size_t n = 0;
    while (n < sizeof lu - 1) {
        const auto r = read(tube[0], lu + n, sizeof lu - 1 - n);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        n += static_cast<size_t>(r);
    }
    int dit = 0;
    const auto lecture = std::from_chars(lu, lu + n, dit);
    if (lecture.ec == std::errc{} && lecture.ptr != lu + n && *lecture.ptr == '\n') {
        meurt_comme(dit);
    }
    meurt_comme(de_bwrap < 0 ? 1 << 8 : de_bwrap);
}

// Lowers a limit to valeur (never raises it); whether the new one is lower
// than the one in force, so that it is the sandbox's that may stop the
// program.
bool abaisse(int ressource, rlim_t valeur)
{
    rlimit r{};
    getrlimit(ressource, &r);
    const bool plus_bas = r.rlim_cur == RLIM_INFINITY || r.rlim_cur > valeur;
    if (plus_bas) {
        r.rlim_cur = valeur;
    }
    if (r.rlim_max == RLIM_INFINITY || r.rlim_max > valeur) {
        r.rlim_max = ressource == RLIMIT_CPU ? valeur + 1 : valeur; // SIGXCPU first, SIGKILL a second later
    }
    if (r.rlim_cur > r.rlim_max) {
        r.rlim_cur = r.rlim_max;
    }
    setrlimit(ressource, &r);
    return plus_bas;
}

// The processes of this sandbox but this relay, its first: the entries of
// its own /proc (bwrap mounts one for its process namespace).
long processus()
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

unsigned long long nombre(const char *mot)
{
    return std::strtoull(mot, nullptr, 10);
}

// A limit given in bytes or seconds, as rlim_t holds it: where rlim_t is
// narrower than the number (32-bit architectures), one it cannot hold is
// no limit rather than another, smaller one.
rlim_t limite(const char *mot)
{
    const unsigned long long n = nombre(mot);
    const auto r = static_cast<rlim_t>(n);
    return static_cast<unsigned long long>(r) == n ? r : RLIM_INFINITY;
}

int interieur(char **args, std::vector<char *> argv)
{
    const int fd = static_cast<int>(nombre(args[0]));
    const bool change = std::strcmp(args[1], "-") != 0;
    const auto uid = static_cast<decltype(getuid())>(nombre(args[1]));
    const rlim_t nproc = limite(args[2]);
    const rlim_t donnees = limite(args[3]);
    const rlim_t taille = limite(args[4]);
    const rlim_t cpu = limite(args[5]);
    const unsigned long long secondes = nombre(args[6]);
    rlimit fsize{};
    getrlimit(RLIMIT_FSIZE, &fsize);
    const bool taille_du_bac = taille != 0 && (fsize.rlim_cur == RLIM_INFINITY || fsize.rlim_cur > taille);
    const auto pid = enfant();
    if (pid < 0) {
        return 125;
    }
    if (pid == 0) {
        close(fd);
        if (change && (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)) {
            std::fprintf(stderr, "%s: cannot become user %u: %s\n", NOM, uid, std::strerror(errno));
            _exit(125);
        }
        const rlimit aucun{0, 0};
        setrlimit(RLIMIT_CORE, &aucun);
        const std::pair<int, rlim_t> limites[] = {
            {RLIMIT_NPROC, nproc}, {RLIMIT_DATA, donnees}, {RLIMIT_FSIZE, taille}, {RLIMIT_CPU, cpu}};
        for (const auto &[ressource, valeur] : limites) {
            if (valeur != 0) {
                abaisse(ressource, valeur);
            }
        }
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "%s: cannot run %s: %s\n", NOM, argv[0], std::strerror(errno));
        _exit(127);
    }
    // Forks without end are stopped once they fill the limit, rather than
    // left spinning until the driver's wait runs out: a look at the
    // processes every tenth of a second, once the program has run that long.
    // A program that still runs after WALL seconds is stopped too, with all
    // it started (kill(-1) reaches this sandbox's processes alone).
    bool trop = false;
    bool long_ = false;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    unsigned long long dixiemes = 0;
    while (pidfd >= 0 && (nproc != 0 || secondes != 0)) {
        pollfd p{pidfd, POLLIN, 0};
        const int r = poll(&p, 1, 100);
        if (r > 0 || (r < 0 && errno != EINTR)) {
            break;
        }
        if (r == 0) {
            ++dixiemes;
        }
        if (r == 0 && nproc != 0 && processus() >= static_cast<long>(nproc) - 2) {
            trop = true;
        }
        else if (secondes != 0 && dixiemes >= 10 * secondes) {
            long_ = true;
        }
        else {
            continue;
        }
        kill(-1, SIGKILL);
        break;
    }
    const int statut = attend(pid);
    if (long_) {
        std::fprintf(stderr, "%s: stopped: the program ran for %llu s, its limit\n", NOM, secondes);
    }
    else if (trop) {
        std::fprintf(stderr, "%s: stopped: the program started %llu processes, its limit\n", NOM,
                     static_cast<unsigned long long>(nproc));
    }
    else if (WIFSIGNALED(statut) && cpu != 0 && (WTERMSIG(statut) == SIGXCPU || WTERMSIG(statut) == SIGKILL)) {
        rusage u{};
        getrusage(RUSAGE_CHILDREN, &u);
        if (u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1 >= static_cast<long>(cpu)) {
            std::fprintf(stderr, "%s: stopped: the program used its %llu s of processor time\n", NOM,
                         static_cast<unsigned long long>(cpu));
        }
    }
    else if (WIFSIGNALED(statut) && WTERMSIG(statut) == SIGXFSZ && taille_du_bac) {
        std::fprintf(stderr, "%s: stopped: the program wrote a file past its limit of %llu bytes\n", NOM,
                     static_cast<unsigned long long>(taille));
    }
    const std::string dit = std::to_string(statut) + "\n";
    if (write(fd, dit.data(), dit.size()) < 0) {
        return 125;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int tiret = 1;
    while (tiret < argc && std::strcmp(argv[tiret], "--") != 0) {
        ++tiret;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (tiret + 1 >= argc || (mode == "outer" && tiret != 2) || (mode == "inner" && tiret != 9)) {
        std::fprintf(stderr, "usage: sandbox_relay outer -- BWRAP-ARGV...\n"
                             "       sandbox_relay inner FD UID PROCESSES DATA FSIZE CPU WALL -- PROGRAM [ARG...]\n");
        return 2;
    }
    std::vector<char *> programme(argv + tiret + 1, argv + argc);
    programme.push_back(nullptr);
    return mode == "outer" ? exterieur(programme) : interieur(argv + 2, programme);
}
