// What a command prints on standard output (the tests run the independent
// readers of real files through it): CommandOutput through the shell,
// ProgramOutput without one (each argument passed as it is) with the
// program's exit status.
#pragma once

#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

inline std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

struct ProgramResult {
    int exitCode = -1;  // 127 when the program could not be started; -1 when killed
    std::string out;    // standard output
    std::string err;    // standard error
};

// Runs `args` (args[0] found on PATH) with `env` ("NAME=value") added to
// the environment and waits for it.
inline ProgramResult ProgramOutput(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    ProgramResult r;
    int out[2], err[2];
    if (args.empty() || pipe(out) != 0) return r;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return r;
    }
    // Made before the fork: the child only execs (the caller may have threads).
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) envp.push_back(*e);  // the first of a name wins
    envp.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]), close(out[1]), close(err[0]), close(err[1]);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    // Both pipes drained together: a chatty standard error must not stall the child.
    char buf[65536];
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        fd_set fds;
        FD_ZERO(&fds);
        if (outOpen) FD_SET(out[0], &fds);
        if (errOpen) FD_SET(err[0], &fds);
        if (select(std::max(out[0], err[0]) + 1, &fds, nullptr, nullptr, nullptr) < 0) break;
        for (auto [fd, open, text] : {std::tuple{out[0], &outOpen, &r.out}, std::tuple{err[0], &errOpen, &r.err}}) {
            if (!*open || !FD_ISSET(fd, &fds)) continue;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) text->append(buf, size_t(n));
            else *open = false;
        }
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
