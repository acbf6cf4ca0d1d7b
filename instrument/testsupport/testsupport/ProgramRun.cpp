#include "testsupport/ProgramRun.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

namespace testsupport {

namespace {

// Points one standard descriptor at a temporary file until the end of the scope.
class Redirect
{
public:
    Redirect(std::FILE* stream, int fd) : m_stream(stream), m_fd(fd), m_file(std::tmpfile())
    {
        std::fflush(m_stream);
        m_saved = ::dup(m_fd);
        if (m_file != nullptr) {
            ::dup2(::fileno(m_file), m_fd);
        }
    }
    ~Redirect()
    {
        restore();
        if (m_file != nullptr) {
            std::fclose(m_file);
        }
    }
    std::string text()
    {
        restore();
        return contentOf(m_file);
    }
    static std::string contentOf(std::FILE* file)
    {
        std::string content;
        if (file == nullptr) {
            return content;
        }
        std::rewind(file);
        char chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
            content.append(chunk, got);
        }
        return content;
    }

private:
    void restore()
    {
        if (m_saved >= 0) {
            std::fflush(m_stream);
            ::dup2(m_saved, m_fd);
            ::close(m_saved);
            m_saved = -1;
        }
    }

    std::FILE* m_stream;
    int m_fd;
    std::FILE* m_file;
    int m_saved = -1;
};

} // namespace

ProgramOutput runProgramMain(int (*entry)(int, char**), std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    ProgramOutput output;
    Redirect out(stdout, STDOUT_FILENO);
    Redirect err(stderr, STDERR_FILENO);
    output.code = entry(static_cast<int>(arguments.size()), argv.data());
    output.out = out.text();
    output.err = err.text();
    return output;
}

ProgramOutput runProgram(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    ProgramOutput output;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (out != nullptr && err != nullptr) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ::fileno(out), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, ::fileno(err), STDERR_FILENO);
        pid_t pid = -1;
        if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            output.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        output.out = Redirect::contentOf(out);
        output.err = Redirect::contentOf(err);
    }
    for (std::FILE* file : {out, err}) {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    return output;
}

} // namespace testsupport
