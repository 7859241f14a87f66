// chaine(3): an empty line and the end of input both give "", and
// feof(stdin) after lirech tells them apart: set when the read reached the
// end of input, clear when it stopped at a line feed. Each input of the
// table goes through a pipe, as a whole or byte by byte (the read-ahead
// path and the one-byte path of lirech). Byte by byte, each byte is
// written once the child has taken the one before from the pipe, so that
// every read returns one byte; a child that does not take it within
// WAIT_MS fails the case rather than letting two bytes share a read.
#include "chaine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): WIFEXITED, which <cstdlib> leaves out
#include <string>
#include <sys/poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int WAIT_MS = 10000;

// Whether the pipe whose read end is fd is emptied within WAIT_MS: no
// byte left to read in it.
bool drained_in_time(int fd)
{
    for (int ms = 0; ms < WAIT_MS; ++ms) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, 0);
        if (ready < 0)
            return false;
        if (ready == 0)
            return true;
        usleep(1000);
    }
    return false;
}

struct Reading {
    const char *line;
    bool at_end; // feof(stdin) after it
};
struct Case {
    const char *input;
    Reading readings[4];
    int n;
};

const Case CASES[] = {
    {"a\n\nb", {{"a", false}, {"", false}, {"b", true}, {"", true}}, 4},
    {"\n", {{"", false}, {"", true}}, 2},
    {"", {{"", true}}, 1},
    {"x\n", {{"x", false}, {"", true}}, 2},
    {"\n\n", {{"", false}, {"", false}, {"", true}}, 3},
};

// Reads the case's lines in a child whose stdin is a pipe fed by the parent.
int run_case(const Case &c, bool byte_by_byte)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 2;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        int failures = 0;
        for (int i = 0; i < c.n; ++i) {
            char *s = lirech();
            const bool at_end = std::feof(stdin) != 0;
            if (std::strcmp(s, c.readings[i].line) != 0 || at_end != c.readings[i].at_end) {
                std::fprintf(stderr, "input \"%s\"%s, read %d: \"%s\" with feof %d, not \"%s\" with feof %d\n",
                             std::string(c.input).c_str(), byte_by_byte ? " byte by byte" : "", i + 1, s,
                             at_end ? 1 : 0, c.readings[i].line, c.readings[i].at_end ? 1 : 0);
                ++failures;
            }
            destch(s);
        }
        std::_Exit(failures == 0 ? 0 : 1);
    }
    // The read end stays open here, only to see what the child has taken.
    const std::size_t n = std::strlen(c.input);
    for (std::size_t i = 0; i < n;) {
        const std::size_t step = byte_by_byte ? 1 : n - i;
        const auto written = write(fds[1], c.input + i, step);
        if (written < 0 || static_cast<std::size_t>(written) != step)
            return 2;
        i += step;
        if (byte_by_byte && !drained_in_time(fds[0])) {
            std::fprintf(stderr, "input \"%s\" byte by byte: byte %zu not read within %d ms\n",
                         std::string(c.input).c_str(), i, WAIT_MS);
            close(fds[1]); // the child reads the end of input, and ends
            close(fds[0]);
            waitpid(child, nullptr, 0);
            return 1;
        }
    }
    close(fds[1]);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

} // namespace

int main()
{
    int failures = 0;
    for (const Case &c : CASES)
        for (const bool byte_by_byte : {false, true})
            failures += run_case(c, byte_by_byte) != 0 ? 1 : 0;
    if (failures == 0)
        std::printf("an empty line and the end of input told apart by feof(stdin), %zu inputs two ways\n",
                    sizeof CASES / sizeof CASES[0]);
    return failures == 0 ? 0 : 1;
}
