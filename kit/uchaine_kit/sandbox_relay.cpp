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
//     ESSAIS times in all; then one line on standard error, "uchaine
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

// What fd gives until its end, at most max bytes kept (the rest read and
// dropped, so that no writer waits on it).
std::string lit_tout(int fd, size_t max)
{
    std::string lu;
    char tampon[4096];
    for (;;) {
        const auto r = read(fd, tampon, sizeof tampon);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return lu;
        }
        lu.append(tampon, std::min(static_cast<size_t>(r), max - std::min(max, lu.size())));
    }
}

void ecrit_tout(int fd, const std::string &texte)
{
    size_t n = 0;
    while (n < texte.size()) {
        const auto r = write(fd, texte.data() + n, texte.size() - n);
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
std::string derniere_ligne(const std::string &texte)
{
    auto fin = texte.find_last_not_of(" \n");
    if (fin == std::string::npos) {
        return "";
    }
    const auto saut = texte.rfind('\n', fin);
    const size_t debut = saut == std::string::npos ? 0 : saut + 1;
    return texte.substr(debut, fin + 1 - debut);
}

// How many times bwrap is run when it could not make the sandbox, and the
// pause before each new try, in milliseconds: a mount that appears or
// vanishes while bwrap copies the machine's is over by then.
constexpr int ESSAIS = 4;
constexpr long PAUSE_MS[ESSAIS] = {0, 50, 200, 500};

// What one run of bwrap gave.
struct BwrapRun {
    int status;       // the program's wait status, as the inner end told it; -1: the inner end never started
    std::string said; // bwrap's own standard error
    std::string stop; // what a limit of the sandbox stopped the program for, if one did
};

// The words bwrap is run with: argv, its markers replaced.
std::vector<std::string> bwrap_words(const std::vector<char *> &argv, const std::string &fd, const std::string &uid)
{
    std::vector<std::string> mots;
    const std::string garde = "@KEEP@";
    for (const char *mot : argv) {
        if (mot == nullptr) {
            break;
        }
        const std::string m = mot;
        if (m == "@STATUS@") {
            mots.push_back(fd);
        }
        else if (m == "@UID@") {
            mots.push_back(uid);
        }
        else if (m.compare(0, garde.size(), garde) == 0) {
            // The variables the program keeps of this end's environment.
            size_t debut = garde.size();
            while (debut < m.size()) {
                const size_t fin = std::min(m.find(',', debut), m.size());
                const std::string nom = m.substr(debut, fin - debut);
                const char *const valeur = nom.empty() ? nullptr : std::getenv(nom.c_str());
                if (valeur != nullptr) {
                    mots.insert(mots.end(), {"--setenv", nom, valeur});
                }
                debut = fin + 1;
            }
        }
        else {
            mots.push_back(m);
        }
    }
    return mots;
}

// One run of bwrap.
BwrapRun run_bwrap(const std::vector<char *> &argv, bool erreur_fermee, int *de_bwrap)
{
    int tube[2];
    int erreurs[2];
    if (pipe2(tube, O_CLOEXEC) != 0 || pipe2(erreurs, O_CLOEXEC) != 0) {
        return {-1, std::string("pipe: ") + std::strerror(errno), ""};
    }
    // The program's standard error, the one this end was given, reaches
    // the inner end as a descriptor of its own: bwrap's is the pipe.
    // ("-": it was closed, and is closed for the program too.)
    const int sienne = erreur_fermee ? -1 : fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const std::string fd = std::to_string(tube[1]) + "," + (sienne >= 0 ? std::to_string(sienne) : "-");
    // A user of no account, one per run: this end's process id is unique
    // while it runs (sandbox.py, RUNS_AS_UID).
    const std::string uid = std::to_string((1UL << 30) + static_cast<unsigned long>(getpid()));
    std::vector<std::string> mots = bwrap_words(argv, fd, uid);
    std::vector<char *> bwrap;
    bwrap.reserve(mots.size() + 1);
    for (auto &mot : mots) {
        bwrap.push_back(mot.data());
    }
    bwrap.push_back(nullptr);
    const auto pid = enfant();
    if (pid < 0) {
        return {-1, "fork failed", ""};
    }
    if (pid == 0) {
        // bwrap dies with this end, as this end dies with its driver.
        fcntl(tube[1], F_SETFD, 0);
        if (sienne >= 0) {
            fcntl(sienne, F_SETFD, 0);
        }
        dup2(erreurs[1], STDERR_FILENO);
        execvp(bwrap[0], bwrap.data());
        std::fprintf(stderr, "%s: cannot run %s: %s\n", NOM, bwrap[0], std::strerror(errno));
        _exit(127);
    }
    close(tube[1]);
    close(erreurs[1]);
    if (sienne >= 0) {
        close(sienne);
    }
    // Until bwrap ends: the inner end has its own standard error, and the
    // program has it from the inner end.
    const std::string dit_par_bwrap = lit_tout(erreurs[0], 8192);
    close(erreurs[0]);
    *de_bwrap = attend(pid);
    // "+" once it started, then the status and, on a line of its own, what
    // stopped it.
    const std::string lu = lit_tout(tube[0], 4096);
    close(tube[0]);
    if (lu.empty() || lu[0] != '+') {
        return {-1, dit_par_bwrap, ""};
    }
    int statut = 0;
    const char *const fin = lu.data() + lu.size();
    const auto lecture = std::from_chars(lu.data() + 1, fin, statut);
    if (lecture.ec != std::errc{} || lecture.ptr == fin || *lecture.ptr != '\n') {
        return {*de_bwrap < 0 ? 1 << 8 : *de_bwrap, dit_par_bwrap, ""};
    }
    return {statut, dit_par_bwrap, derniere_ligne(std::string(lecture.ptr + 1, fin))};
}

// Appends the line texte to the file stops/PID, PID this process's: the
// kit's own folder, which no sandbox shows.
void record_stop(const char *stops, const std::string &texte)
{
    const std::string chemin = std::string(stops) + "/" + std::to_string(getpid());
    const int f = open(chemin.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (f < 0) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", NOM, chemin.c_str(), std::strerror(errno));
        return;
    }
    ecrit_tout(f, texte + "\n");
    close(f);
}

int exterieur(const char *journal, const char *stops, const std::vector<char *> &argv)
{
    // Nothing of a run outlives whoever started it: bwrap dies with this
    // end (enfant), and this end with its parent.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // This kit's run has a run that could not start already: it is not
    // grading this submission, and tries no more.
    if (journal != nullptr) {
        const int j = open(journal, O_RDONLY | O_CLOEXEC);
        if (j >= 0) {
            const bool dit = !lit_tout(j, 1).empty();
            close(j);
            if (dit) {
                std::fprintf(stderr, "%s: not started: an earlier run of this kit could not make its sandbox\n", NOM);
                return 125;
            }
        }
    }
    // A standard descriptor the driver closed stays closed for bwrap (as
    // for the program): plugged here, close-on-exec, so that no pipe of
    // this end lands on it.
    const bool erreur_fermee = fcntl(STDERR_FILENO, F_GETFD) < 0;
    for (int d = 0; d <= STDERR_FILENO; ++d) {
        if (fcntl(d, F_GETFD) < 0) {
            open("/dev/null", O_RDWR | O_CLOEXEC); // the lowest free descriptor: d
        }
    }
    std::string pourquoi;
    for (const long pause : PAUSE_MS) {
        if (pause != 0) {
            const timespec t{0, pause * 1000000L};
            nanosleep(&t, nullptr);
        }
        int de_bwrap = 0;
        const BwrapRun f = run_bwrap(argv, erreur_fermee, &de_bwrap);
        if (f.status != -1) {
            // What bwrap said once the sandbox was made, if anything, is the
            // program's standard error's, as it would have been.
            ecrit_tout(STDERR_FILENO, f.said);
            if (!f.stop.empty() && stops != nullptr) {
                record_stop(stops, f.stop);
            }
            meurt_comme(f.status);
        }
        pourquoi = derniere_ligne(f.said);
        if (pourquoi.empty()) {
            pourquoi = "bwrap ended with status " +
                       std::to_string(WIFEXITED(de_bwrap) ? WEXITSTATUS(de_bwrap) : de_bwrap) +
                       " before the sandbox was made";
        }
    }
    const std::string ligne = std::string(NOM) + ": not started: the sandbox could not be made (" +
                              std::to_string(ESSAIS) + " tries): " + pourquoi + "\n";
    ecrit_tout(STDERR_FILENO, ligne);
    if (journal != nullptr) {
        const int j = open(journal, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (j >= 0) {
            ecrit_tout(j, ligne);
            close(j);
        }
    }
    return 125;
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
    const int refuses[] = {SCMP_SYS(unshare),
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
    bool bon = true;
    for (const int appel : refuses) {
        // (a call this architecture does not have is left out)
        if (appel >= 0) {
            bon = seccomp_rule_add(f, SCMP_ACT_ERRNO(EPERM), appel, 0) == 0 && bon;
        }
    }
    bon = seccomp_rule_add(f, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0 && bon;
    // clone's flags: its first argument, but on s390, where it is its second.
#if defined(__s390__)
    const unsigned int drapeaux = 1;
#else
    const unsigned int drapeaux = 0;
#endif
    for (const int nouveau :
         {CLONE_NEWUSER, CLONE_NEWNS, CLONE_NEWPID, CLONE_NEWNET, CLONE_NEWIPC, CLONE_NEWUTS, CLONE_NEWCGROUP}) {
        const auto drapeau = static_cast<scmp_datum_t>(nouveau);
        const scmp_arg_cmp masque{drapeaux, SCMP_CMP_MASKED_EQ, drapeau, drapeau};
        bon = seccomp_rule_add_array(f, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1, &masque) == 0 && bon;
    }
    if (exec_once) {
        // Every exec but execveat of the descriptor START_FD, which closes as
        // the program starts.
        const scmp_arg_cmp depart{0, SCMP_CMP_NE, static_cast<scmp_datum_t>(START_FD), 0};
        bon = seccomp_rule_add(f, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(execve), 0) == 0 && bon;
        bon = seccomp_rule_add_array(f, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(execveat), 1, &depart) == 0 && bon;
    }
    bon = bon && seccomp_load(f) == 0;
    seccomp_release(f);
    return bon;
}

// chemin opened (to be run, not read) on the descriptor numero,
// close-on-exec: numero, or -1.
int open_as(const char *chemin, int numero)
{
    const int f = open(chemin, O_PATH | O_CLOEXEC);
    if (f < 0) {
        return -1;
    }
    const int r = f == numero ? f : dup3(f, numero, O_CLOEXEC);
    if (f != numero) {
        close(f);
    }
    return r;
}

int interieur(char **args, std::vector<char *> argv)
{
    // Of the kit's user when the kit is not root, as the program is: not
    // dumpable, so that the program cannot trace it, write its status
    // channel through /proc/1/fd, or stop it.
    prctl(PR_SET_DUMPABLE, 0);
    // FD,ERR: the status channel, then the program's standard error (- when closed).
    const int fd = static_cast<int>(nombre(args[0]));
    const char *const virgule = std::strchr(args[0], ',');
    // The sandbox is made: this end runs. Its standard error and the
    // program's are the one the outer end was given, not bwrap's.
    if (write(fd, "+", 1) != 1) {
        return 125;
    }
    if (virgule != nullptr && std::strcmp(virgule, ",-") == 0) {
        close(STDERR_FILENO);
    }
    else if (virgule != nullptr) {
        const int erreur = static_cast<int>(nombre(virgule + 1));
        dup2(erreur, STDERR_FILENO);
        close(erreur);
    }
    const bool change = std::strcmp(args[1], "-") != 0;
    const auto uid = static_cast<decltype(getuid())>(nombre(args[1]));
    const rlim_t nproc = limite(args[2]);
    const rlim_t donnees = limite(args[3]);
    const rlim_t address_space = limite(args[4]);
    const rlim_t taille = limite(args[5]);
    const rlim_t cpu = limite(args[6]);
    const unsigned long long secondes = nombre(args[7]);
    const rlim_t files = limite(args[8]);
    const bool exec_once = std::strcmp(args[9], "once") == 0;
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
        // (the program's own file, opened before its limit on open files
        // falls below the descriptor)
        if (exec_once && (files == 0 || files >= START_FD || open_as(argv[0], START_FD) < 0)) {
            std::fprintf(stderr, "%s: cannot start %s once alone: %s\n", NOM, argv[0],
                         files == 0 || files >= START_FD ? "no limit on open files below its descriptor"
                                                         : std::strerror(errno));
            _exit(125);
        }
        const std::pair<int, rlim_t> limites[] = {{RLIMIT_NPROC, nproc},      {RLIMIT_DATA, donnees},
                                                  {RLIMIT_AS, address_space}, {RLIMIT_FSIZE, taille},
                                                  {RLIMIT_CPU, cpu},          {RLIMIT_NOFILE, files}};
        for (const auto &[ressource, valeur] : limites) {
            if (valeur != 0) {
                abaisse(ressource, valeur);
            }
        }
        if (!load_filter(exec_once)) {
            std::fprintf(stderr, "%s: cannot load the seccomp filter\n", NOM);
            _exit(125);
        }
        if (exec_once) {
            syscall(SYS_execveat, START_FD, "", argv.data(), environ, AT_EMPTY_PATH);
        }
        else {
            execvp(argv[0], argv.data());
        }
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
    std::string stop;
    if (long_) {
        stop = "the program ran for " + std::to_string(secondes) + " s, its limit";
    }
    else if (trop) {
        stop = "the program started " + std::to_string(nproc) + " processes, its limit";
    }
    else if (WIFSIGNALED(statut) && cpu != 0 && (WTERMSIG(statut) == SIGXCPU || WTERMSIG(statut) == SIGKILL)) {
        rusage u{};
        getrusage(RUSAGE_CHILDREN, &u);
        if (u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1 >= static_cast<long>(cpu)) {
            stop = "the program used its " + std::to_string(cpu) + " s of processor time";
        }
    }
    else if (WIFSIGNALED(statut) && WTERMSIG(statut) == SIGXFSZ && taille_du_bac) {
        stop = "the program wrote a file past its limit of " + std::to_string(taille) + " bytes";
    }
    if (!stop.empty()) {
        std::fprintf(stderr, "%s: stopped: %s\n", NOM, stop.c_str());
    }
    const std::string dit = std::to_string(statut) + "\n" + stop + "\n";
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
    if (tiret + 1 >= argc || (mode == "outer" && (tiret < 2 || tiret > 4)) || (mode == "inner" && tiret != 12)) {
        std::fprintf(stderr,
                     "usage: sandbox_relay outer [LOG [STOPS]] -- BWRAP-ARGV...\n"
                     "       sandbox_relay inner FD[,ERR] UID PROCESSES DATA AS FSIZE CPU WALL FILES EXEC -- PROGRAM "
                     "[ARG...]\n");
        return 2;
    }
    std::vector<char *> programme(argv + tiret + 1, argv + argc);
    programme.push_back(nullptr);
    if (mode == "outer") {
        return exterieur(tiret >= 3 ? argv[2] : nullptr, tiret == 4 ? argv[3] : nullptr, programme);
    }
    return interieur(argv + 2, programme);
}
